/*
 * Holds one pending file dialog request and one error message for the window to show. ask() stores
 * the request with its callback, and answerPanel() clears both and then passes the chosen
 * locations on. Whether panelAnswer_ is set marks a request as open, so the callback given to
 * ask() must not be empty.
 */
#include "app/store/DialogController.h"

#include <algorithm>

namespace quillary::app {

namespace {

// Alerts list at most this many failure lines after their heading.
constexpr std::size_t alertLineLimit = 10;

} // namespace

void DialogController::ask(PanelRequest request, Answer answer) {
    // Only one dialog at a time: a request still open is answered as cancelled.
    if (panelAnswer_)
        answerPanel({});
    panel_ = std::move(request);
    panelAnswer_ = std::move(answer);
    Q_EMIT panelChanged();
}

void DialogController::answerPanel(const QList<QUrl>& urls) {
    if (!panelAnswer_)
        return;
    // The callback is taken out and the state cleared before it runs, so it may call ask() again
    // without its new request being wiped. A second answer finds nothing open.
    Answer answer = std::move(panelAnswer_);
    // A moved-from std::function has an unspecified state, so it is emptied explicitly.
    panelAnswer_ = nullptr;
    panel_ = PanelRequest();
    Q_EMIT panelChanged();
    answer(urls);
}

void DialogController::setError(const QString& message) {
    if (message == error_)
        return;
    error_ = message;
    Q_EMIT errorChanged();
}

void DialogController::showFailures(const QString& heading, const std::vector<std::string>& lines) {
    std::string text = heading.toStdString();
    // Of 14 failures the first ten are shown and four are dropped.
    const std::size_t count = std::min(lines.size(), alertLineLimit);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            text += '\n';
        text += lines[i];
    }
    setError(QString::fromStdString(text));
}

QString DialogController::nameFilter(const QString& label, const QStringList& patterns) {
    QStringList all;
    for (const QString& pattern : patterns) {
        all << pattern;
        // A pattern without letters, such as "*", equals its upper case and is listed once;
        // "*.png" becomes "*.png *.PNG".
        if (pattern.toUpper() != pattern)
            all << pattern.toUpper();
    }
    return label + QStringLiteral(" (") + all.join(u' ') + u')';
}

QStringList DialogController::sourcePatterns() {
    return {QStringLiteral("*.jpg"),  QStringLiteral("*.jpeg"), QStringLiteral("*.jpe"),
            QStringLiteral("*.png"),  QStringLiteral("*.gif"),  QStringLiteral("*.tif"),
            QStringLiteral("*.tiff"), QStringLiteral("*.webp"), QStringLiteral("*.heic"),
            QStringLiteral("*.heif"), QStringLiteral("*.hif"),  QStringLiteral("*.avif"),
            QStringLiteral("*.jp2"),  QStringLiteral("*.j2k"),  QStringLiteral("*.jpf"),
            QStringLiteral("*.jpx"),  QStringLiteral("*.jxl"),  QStringLiteral("*.bmp"),
            QStringLiteral("*.dib"),  QStringLiteral("*.pdf")};
}

} // namespace quillary::app
