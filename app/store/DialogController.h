#pragma once

#include "app/store/StoreValues.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <string>
#include <vector>

namespace quillary::app {

/// What the window asks of the user on behalf of the other parts: `store.dialogs`. Lives on
/// the interface thread; depends on no other part of the store.
///
/// File dialogs: the store does not open them itself. An operation that needs one calls ask()
/// with what to ask and what to do with the answer; `panel` holds the request until the window
/// answers with answerPanel() (the chosen locations, or none for a cancel). Tests answer the
/// same way. Only one dialog is asked at a time.
///
/// The error alert: `error` holds the message the window shows until the user dismisses it
/// (assigning an empty one).
class DialogController : public QObject {
    Q_OBJECT
    Q_PROPERTY(quillary::app::PanelRequest panel READ panel NOTIFY panelChanged)
    Q_PROPERTY(QString error READ error WRITE setError NOTIFY errorChanged)

public:
    explicit DialogController(QObject* parent = nullptr) : QObject(parent) {}

    using Answer = std::function<void(const QList<QUrl>&)>;

    const PanelRequest& panel() const { return panel_; }
    /// Asks for `request`; `answer` gets the chosen locations, or none for a cancel. A request
    /// still open is answered as cancelled first.
    void ask(PanelRequest request, Answer answer);
    /// Answers the dialog asked for in `panel`: the chosen locations, or none when it was
    /// cancelled. Nothing happens when no dialog was asked for.
    Q_INVOKABLE void answerPanel(const QList<QUrl>& urls);

    QString error() const { return error_; }
    void setError(const QString& message);
    /// Shows `heading` followed by at most ten of `lines`, one a line.
    void showFailures(const QString& heading, const std::vector<std::string>& lines);

    /// A dialog's name filter in Qt's form, "label (*.a *.A …)": each pattern in lower and
    /// upper case, since some desktop dialogs match case-sensitively.
    static QString nameFilter(const QString& label, const QStringList& patterns);
    /// The file names of the pictures and PDFs the program opens, for nameFilter().
    static QStringList sourcePatterns();

Q_SIGNALS:
    void panelChanged();
    void errorChanged();

private:
    PanelRequest panel_;
    Answer panelAnswer_;
    QString error_;
};

} // namespace quillary::app
