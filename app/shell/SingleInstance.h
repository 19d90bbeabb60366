#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

namespace quillary::app {

/// One Quillary per desktop session, over the session bus.
///
/// The first instance owns the bus name `app.quillary.Quillary` and answers the
/// freedesktop `org.freedesktop.Application` interface at `/app/quillary/Quillary`
/// (Activate, Open, ActivateAction); each call arrives as a signal on the interface thread.
/// A later launch finds the name taken and hands its files (or, without files, an
/// activation) to the running instance instead of opening a second window. Without a
/// session bus, or when the running instance does not answer, the process runs alone.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    static constexpr const char* serviceName = "app.quillary.Quillary";
    static constexpr const char* objectPath = "/app/quillary/Quillary";
    static constexpr const char* interfaceName = "org.freedesktop.Application";

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    /// Claims the bus name for this process, or hands `files` to the instance that owns it.
    /// Returns true only when a running instance took them: this process should then end.
    /// Returns false when this process is the first instance or has to run alone.
    bool handOverToRunningInstance(const QList<QUrl>& files);

    /// True once this process owns the bus name.
    bool isPrimary() const { return primary_; }

    /// The platform data a launch passes along: the startup-notification id and the
    /// Wayland activation token it was started with, so the running instance may take focus.
    static QVariantMap launchPlatformData();

Q_SIGNALS:
    /// Another launch asks this instance to come to the front. `activationToken` is the
    /// launcher's Wayland activation token, or empty.
    void activationRequested(const QString& activationToken);
    /// Another launch hands over files (local files; other addresses are passed as given).
    void filesOpened(const QList<QUrl>& files);
    /// A desktop action by name ("open-files", "settings").
    void actionRequested(const QString& action);

private:
    friend class ApplicationAdaptor;
    void activate(const QVariantMap& platformData);
    void open(const QStringList& uris, const QVariantMap& platformData);
    void activateAction(const QString& action, const QVariantMap& platformData);

    bool registered_ = false;
    bool primary_ = false;
};

} // namespace quillary::app
