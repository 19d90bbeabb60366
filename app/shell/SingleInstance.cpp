/*
 * Decides at launch whether this process becomes the running instance or passes its files to the
 * one that is. The object is exported first and the name is claimed next; only when another
 * process holds the name is a blocking call sent to it. In the running instance such calls enter
 * through the adaptor, which passes them to private methods that turn them into signals. The
 * signals should therefore be connected before the event loop runs.
 */
#include "app/shell/SingleInstance.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <QtGlobal>

namespace quillary::app {

/// org.freedesktop.Application on the session bus; forwards every call to SingleInstance.
class ApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    explicit ApplicationAdaptor(SingleInstance* instance)
        : QDBusAbstractAdaptor(instance), instance_(instance) {}

public Q_SLOTS:
    // Slot names are exported as the D-Bus method names, so their capitals and parameter types are
    // part of the interface.
    void Activate(const QVariantMap& platformData) { instance_->activate(platformData); }
    void Open(const QStringList& uris, const QVariantMap& platformData) {
        instance_->open(uris, platformData);
    }
    void ActivateAction(const QString& actionName, const QVariantList& parameter,
                        const QVariantMap& platformData) {
        Q_UNUSED(parameter)
        instance_->activateAction(actionName, platformData);
    }

private:
    // The instance is also the adaptor's parent and deletes it, so this pointer needs no null
    // check.
    SingleInstance* instance_;
};

namespace {

// A running instance answers at once; a hung one must not keep the new launch waiting long.
constexpr int handOverTimeoutMilliseconds = 10000;

QString activationToken(const QVariantMap& platformData) {
    // A missing key gives an empty string, which receivers take as no token.
    return platformData.value(QStringLiteral("activation-token")).toString();
}

} // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {
    // Owned by this object as its child; ExportAdaptors finds it among the children when the
    // object is registered.
    new ApplicationAdaptor(this);
}

SingleInstance::~SingleInstance() {
    if (!registered_)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // A process that runs alone beside another instance has registered the object but not the
    // name. The name goes first, so it never points to a process without the object.
    if (primary_)
        bus.unregisterService(QString::fromLatin1(serviceName));
    bus.unregisterObject(QString::fromLatin1(objectPath));
}

QVariantMap SingleInstance::launchPlatformData() {
    QVariantMap data;
    if (const QString startupId = qEnvironmentVariable("DESKTOP_STARTUP_ID"); !startupId.isEmpty())
        data.insert(QStringLiteral("desktop-startup-id"), startupId);
    if (const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN"); !token.isEmpty())
        data.insert(QStringLiteral("activation-token"), token);
    return data;
}

bool SingleInstance::handOverToRunningInstance(const QList<QUrl>& files) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // The object answers before the name is claimed, so no call can reach the name while
    // nothing is there to answer it. Calls are delivered once the event loop runs.
    registered_ = bus.registerObject(QString::fromLatin1(objectPath), this,
                                     QDBusConnection::ExportAdaptors);
    if (!registered_)
        return false;
    // This fails without queueing when another process owns the name, so primary_ stays false.
    if (bus.registerService(QString::fromLatin1(serviceName))) {
        primary_ = true;
        return false;
    }
    if (!bus.interface()->isServiceRegistered(QString::fromLatin1(serviceName)))
        return false; // the name could not be taken for another reason: run alone

    QDBusMessage call;
    if (files.isEmpty()) {
        call = QDBusMessage::createMethodCall(QString::fromLatin1(serviceName),
                                              QString::fromLatin1(objectPath),
                                              QString::fromLatin1(interfaceName),
                                              QStringLiteral("Activate"));
        call << launchPlatformData();
    } else {
        QStringList uris;
        for (const QUrl& file : files)
            uris << file.toString(QUrl::FullyEncoded);
        call = QDBusMessage::createMethodCall(QString::fromLatin1(serviceName),
                                              QString::fromLatin1(objectPath),
                                              QString::fromLatin1(interfaceName),
                                              QStringLiteral("Open"));
        call << uris << launchPlatformData();
    }
    // No event loop runs during this wait. An error or a timeout falls through to the warning, and
    // this process then starts without the name.
    const QDBusMessage reply = bus.call(call, QDBus::Block, handOverTimeoutMilliseconds);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    qWarning("quillary: the running instance did not answer (%s); starting another one",
             qPrintable(reply.errorMessage()));
    return false;
}

void SingleInstance::activate(const QVariantMap& platformData) {
    Q_EMIT activationRequested(activationToken(platformData));
}

void SingleInstance::open(const QStringList& uris, const QVariantMap& platformData) {
    QList<QUrl> files;
    for (const QString& uri : uris) {
        const QUrl url(uri, QUrl::StrictMode);
        // Malformed addresses are dropped one by one and the rest still open. If none is left, the
        // window is only brought forward.
        if (url.isValid())
            files << url;
    }
    Q_EMIT activationRequested(activationToken(platformData));
    if (!files.isEmpty())
        Q_EMIT filesOpened(files);
}

void SingleInstance::activateAction(const QString& action, const QVariantMap& platformData) {
    // The activation goes out first, so the window is asked to the front before the action runs.
    // The name is passed on unchecked, and the receiver decides which actions it knows.
    Q_EMIT activationRequested(activationToken(platformData));
    Q_EMIT actionRequested(action);
}

} // namespace quillary::app

#include "SingleInstance.moc"
