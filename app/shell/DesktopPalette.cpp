/*
 * Picks light or dark colours at construction and again when the portal reports a change. The
 * portal's answer comes first, GTK's settings files second, and light is the fallback. Both routes
 * end in apply(), which sets the application-wide palette that palette() and applyTo() read back.
 * The platform's own palette is saved before it is first replaced, so a later switch to light
 * restores it. applyTo() only colours the window it is given, so the owner calls it for new
 * windows and again after changed().
 */
#include "app/shell/DesktopPalette.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>

namespace quillary::app {
namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
// The answer comes before the first window or not at all: a slow portal must not delay
// the start; its SettingChanged signal still arrives later.
constexpr int portalTimeoutMilliseconds = 300;

// The portal's color-scheme: 1 prefers dark, 2 prefers light, 0 states nothing.
std::optional<bool> colorSchemePrefersDark(const QVariant& value) {
    // A value that is no number leaves ok false, and 3 or more is out of range. Both count as no
    // preference, just like 0, so the constructor goes on to GTK's files.
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    if (!ok || scheme == 0 || scheme > 2)
        return std::nullopt;
    return scheme == 1;
}

// Settings.Read answers a variant holding a variant (older portals) or the value itself.
QVariant unwrap(QVariant value) {
    // Each pass peels one layer: a variant inside a variant holding 1 takes two passes, a bare 1
    // takes none.
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

std::optional<bool> portalPrefersDark() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The connection is tested first because interface() is null on a bus that is not connected.
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(portalService))
        return std::nullopt;
    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, portalSettings,
                                       QStringLiteral("Read"));
    call << appearanceGroup << colorSchemeKey;
    // This blocks the calling thread until the answer or the timeout. A timeout comes back as an
    // error message, so it ends in nullopt below.
    const QDBusMessage reply = bus.call(call, QDBus::Block, portalTimeoutMilliseconds);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return colorSchemePrefersDark(unwrap(reply.arguments().constFirst()));
}

QString configHome() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

} // namespace

DesktopPalette::DesktopPalette(QObject* parent)
    : QObject(parent), platformPalette_(QGuiApplication::palette()) {
    // A portal that answers 0 counts as silent too: with color-scheme 0 and GTK's prefer-dark
    // setting at 1, the result is dark.
    std::optional<bool> preference = portalPrefersDark();
    if (!preference)
        preference = gtkPrefersDark(configHome());
    apply(preference.value_or(false));

    // The slot is matched by its text signature at run time, so a change to its parameter types
    // must be repeated in this string.
    QDBusConnection::sessionBus().connect(
        portalService, portalPath, portalSettings, QStringLiteral("SettingChanged"), this,
        SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
}

void DesktopPalette::portalSettingChanged(const QString& group, const QString& key,
                                          const QDBusVariant& value) {
    // The signal is shared by all of the portal's settings, so those of other groups and keys are
    // dropped here.
    if (group != appearanceGroup || key != colorSchemeKey)
        return;
    // No preference means light here, as the GTK files are read only at construction. The palette
    // is set before changed() so that receivers already read the new one.
    apply(colorSchemePrefersDark(unwrap(value.variant())).value_or(false));
    Q_EMIT changed();
}

void DesktopPalette::apply(bool preferDark) {
    // The test looks at the saved platform palette, not the current one. Otherwise a second "dark"
    // in a row would find darkPalette() in place, take it for the platform's and switch back to
    // light.
    const bool useOwnDark = preferDark && !isDarkPalette(platformPalette_);
    QGuiApplication::setPalette(useOwnDark ? darkPalette() : platformPalette_);
}

QPalette DesktopPalette::palette() const { return QGuiApplication::palette(); }

// Colours are written by property name, 3 groups times 20 roles, so 60 values per window. A
// misspelt name raises no error: setProperty() would just add a dynamic property that nothing
// draws with.
void DesktopPalette::applyTo(QQuickWindow& window) const {
    // The window's `palette` (a QQuickPalette) has one colour group per state, each with
    // a property per colour role.
    constexpr std::pair<const char*, QPalette::ColorRole> roles[] = {
        {"alternateBase", QPalette::AlternateBase}, {"base", QPalette::Base},
        {"brightText", QPalette::BrightText},       {"button", QPalette::Button},
        {"buttonText", QPalette::ButtonText},       {"dark", QPalette::Dark},
        {"highlight", QPalette::Highlight},         {"highlightedText", QPalette::HighlightedText},
        {"light", QPalette::Light},                 {"link", QPalette::Link},
        {"linkVisited", QPalette::LinkVisited},     {"mid", QPalette::Mid},
        {"midlight", QPalette::Midlight},           {"placeholderText", QPalette::PlaceholderText},
        {"shadow", QPalette::Shadow},               {"text", QPalette::Text},
        {"toolTipBase", QPalette::ToolTipBase},     {"toolTipText", QPalette::ToolTipText},
        {"window", QPalette::Window},               {"windowText", QPalette::WindowText},
    };
    constexpr std::pair<const char*, QPalette::ColorGroup> groups[] = {
        {"active", QPalette::Active},
        {"inactive", QPalette::Inactive},
        {"disabled", QPalette::Disabled},
    };
    const QPalette colours = palette();
    // A property that is absent or holds no object gives a null pointer, and the window then keeps
    // its colours.
    auto* quickPalette = window.property("palette").value<QObject*>();
    if (!quickPalette)
        return;
    for (const auto& [groupName, group] : groups) {
        auto* colourGroup = quickPalette->property(groupName).value<QObject*>();
        if (!colourGroup)
            continue;
        for (const auto& [roleName, role] : roles)
            colourGroup->setProperty(roleName, colours.color(group, role));
    }
}

std::optional<bool> DesktopPalette::gtkPrefersDark(const QString& configHome) {
    // GTK 4 first: a desktop that writes both keeps the newer one current.
    for (const char* folder : {"gtk-4.0", "gtk-3.0"}) {
        const QString path = QDir(configHome).filePath(QString::fromLatin1(folder) +
                                                       QStringLiteral("/settings.ini"));
        if (!QFileInfo::exists(path))
            continue;
        QSettings settings(path, QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("Settings"));
        const QVariant preferDark = settings.value(QStringLiteral("gtk-application-prefer-dark-theme"));
        // A value of 0 or false does not settle it yet, since the theme name may still be dark:
        // prefer-dark 0 with the theme "Adwaita-dark" returns true.
        if (preferDark.isValid()) {
            const QString text = preferDark.toString().trimmed().toLower();
            if (text == QLatin1String("1") || text == QLatin1String("true"))
                return true;
        }
        const QString theme = settings.value(QStringLiteral("gtk-theme-name")).toString();
        // GTK writes a theme's variant after a colon, as in "Adwaita:dark", so both endings count.
        if (theme.endsWith(QLatin1String("-dark"), Qt::CaseInsensitive) ||
            theme.endsWith(QLatin1String(":dark"), Qt::CaseInsensitive))
            return true;
        // A file that states either key is final. With "Adwaita" alone in the gtk-4.0 file the
        // answer is light, whatever gtk-3.0 says; a file with neither key passes the question on.
        if (preferDark.isValid() || !theme.isEmpty())
            return false;
    }
    return std::nullopt;
}

bool DesktopPalette::isDarkPalette(const QPalette& palette) {
    // Lightness runs from 0 to 255 and is the mean of the largest and smallest channel. The window
    // colour of darkPalette(), 45, 45, 48, gives 46 and is dark; exactly 128 is light.
    return palette.color(QPalette::Active, QPalette::Window).lightness() < 128;
}

QPalette DesktopPalette::darkPalette() {
    const QColor window(0x2d, 0x2d, 0x30);
    const QColor base(0x1f, 0x1f, 0x22);
    const QColor text(0xe8, 0xe8, 0xea);
    const QColor disabledText(0x80, 0x80, 0x86);
    const QColor accent(0x35, 0x84, 0xe4);

    // setColor() without a group writes the active, inactive and disabled colours together, so the
    // disabled ones at the end must come after these calls or they would be overwritten.
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, QColor(0x27, 0x27, 0x2a));
    palette.setColor(QPalette::ToolTipBase, QColor(0x3a, 0x3a, 0x3e));
    palette.setColor(QPalette::ToolTipText, text);
    // This is the text colour with alpha 140 of 255, about 55 %, so a placeholder blends with the
    // field behind it.
    palette.setColor(QPalette::PlaceholderText, QColor(0xe8, 0xe8, 0xea, 0x8c));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3e));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Light, QColor(0x4a, 0x4a, 0x4f));
    palette.setColor(QPalette::Midlight, QColor(0x3f, 0x3f, 0x44));
    palette.setColor(QPalette::Mid, QColor(0x24, 0x24, 0x27));
    palette.setColor(QPalette::Dark, QColor(0x1a, 0x1a, 0x1c));
    palette.setColor(QPalette::Shadow, QColor(0x0a, 0x0a, 0x0b));
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x78, 0xae, 0xed));
    palette.setColor(QPalette::LinkVisited, QColor(0xb4, 0x8e, 0xe8));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x4a, 0x4a, 0x4f));
    palette.setColor(QPalette::Disabled, QPalette::Button, QColor(0x33, 0x33, 0x36));
    return palette;
}

} // namespace quillary::app
