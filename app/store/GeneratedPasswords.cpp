/*
 * Holds generated passwords as a flat table model and hands them out through the clipboard or a
 * CSV file. show() replaces the rows from two parallel lists and clear() empties them, both inside
 * a model reset followed by countChanged(). The copy methods and csv() read those same rows, and
 * writeCsv() puts the text from csv() on disk. saveAsCsv() ties this to the dialogs: it asks for a
 * destination, the answer runs writeCsv(), and an exception from it becomes the error alert.
 */
#include "app/store/GeneratedPasswords.h"

#include "app/store/LocalPaths.h"
#include "core/errors/Failure.h"

#include <QClipboard>
#include <QGuiApplication>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillary::app {
namespace {

// Quotes only where needed: a"b,c becomes "a""b,c", while a field without comma, quote or line
// break is returned unchanged.
QString csvField(const QString& field) {
    if (!field.contains(QLatin1Char(',')) && !field.contains(QLatin1Char('"')) &&
        !field.contains(QLatin1Char('\n')) && !field.contains(QLatin1Char('\r')))
        return field;
    QString quoted = field;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

GeneratedPasswords::GeneratedPasswords(const LanguageController& language,
                                       DialogController& dialogs, QObject* parent)
    : QAbstractListModel(parent), language_(language), dialogs_(dialogs) {}

int GeneratedPasswords::rowCount(const QModelIndex& parent) const {
    // A valid parent is a row of this flat list, and rows have no children.
    return parent.isValid() ? 0 : count();
}

QVariant GeneratedPasswords::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count())
        return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    if (role == FileRole || role == Qt::DisplayRole)
        return displayText(row.file.filename());
    if (role == PasswordRole)
        return row.password;
    return {};
}

QHash<int, QByteArray> GeneratedPasswords::roleNames() const {
    return {{FileRole, "file"}, {PasswordRole, "password"}};
}

void GeneratedPasswords::show(const std::vector<std::filesystem::path>& files,
                              const std::vector<std::string>& passwords) {
    beginResetModel();
    rows_.clear();
    // Stops at the shorter list. Files a, b, c with passwords "x", "", "z" give the two rows a and
    // c, so a row number is not an index into `files`.
    for (std::size_t index = 0; index < files.size() && index < passwords.size(); ++index)
        if (!passwords[index].empty())
            rows_.push_back({files[index], QString::fromStdString(passwords[index])});
    endResetModel();
    Q_EMIT countChanged();
}

void GeneratedPasswords::clear() {
    // An already empty model causes neither a reset nor countChanged().
    if (rows_.empty())
        return;
    beginResetModel();
    rows_.clear();
    endResetModel();
    Q_EMIT countChanged();
}

void GeneratedPasswords::copy(int row) const {
    // A row out of range leaves the clipboard as it is.
    if (row < 0 || row >= count())
        return;
    QGuiApplication::clipboard()->setText(rows_[static_cast<std::size_t>(row)].password);
}

void GeneratedPasswords::copyAll() const {
    QString lines;
    for (const Row& row : rows_)
        lines +=
            displayText(row.file.filename()) + QLatin1Char('\t') + row.password + QLatin1Char('\n');
    QGuiApplication::clipboard()->setText(lines);
}

QString GeneratedPasswords::csv() const {
    QString text = QStringLiteral("file,password\r\n");
    for (const Row& row : rows_)
        text += csvField(displayText(row.file.filename())) + QLatin1Char(',') +
                csvField(row.password) + QStringLiteral("\r\n");
    return text;
}

void GeneratedPasswords::writeCsv(const std::filesystem::path& path) const {
    // A temporary file made with mode 0600 beside the destination, renamed over it: the
    // passwords are never readable by others, not even for a moment.
    const std::filesystem::path temporary = path.string() + ".part";
    const QByteArray bytes = csv().toUtf8();
    const int file = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0)
        throwSystemError(errno, temporary.string());
    qsizetype written = 0;
    // write() may take fewer bytes than asked: if it takes 60 of 100, the next call starts at
    // offset 60 with 40 left.
    while (written < bytes.size()) {
        const ssize_t count = ::write(file, bytes.constData() + written,
                                      static_cast<std::size_t>(bytes.size() - written));
        // A signal interrupted the call before it wrote anything, so the same bytes are tried
        // again.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            // Saved first, since close() and unlink() may overwrite errno.
            const int code = errno;
            ::close(file);
            ::unlink(temporary.c_str());
            throwSystemError(code, temporary.string());
        }
        written += count;
    }
    // The order matters: mode and contents are settled on the temporary file before rename() gives
    // it the final name, so a failure in an earlier step leaves an existing destination untouched.
    // The chain stops at the first failing step, whose errno is then reported.
    if (::fchmod(file, 0600) != 0 || ::fsync(file) != 0 || ::close(file) != 0 ||
        ::rename(temporary.c_str(), path.c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        throwSystemError(code, path.string());
    }
}

void GeneratedPasswords::saveAsCsv() {
    if (rows_.empty())
        return;
    PanelRequest request;
    request.kind = QStringLiteral("save");
    request.title = language_.text(QStringLiteral("另存为 CSV…"));
    request.acceptLabel = language_.text(QStringLiteral("保存"));
    request.suggestedName = QStringLiteral("passwords.csv");
    // Beside the copies, where the user just put them.
    const std::filesystem::path folder = rows_.front().file.parent_path();
    request.folder = fileUrl(folder);
    request.suggestedFile = fileUrl(folder / "passwords.csv");
    request.nameFilters = {
        DialogController::nameFilter(QStringLiteral("CSV"), {QStringLiteral("*.csv")})};
    // The CSV text is built when the answer arrives, from the rows held at that moment.
    dialogs_.ask(request, [this](const QList<QUrl>& urls) {
        // No choice, or a URL that is not a local file, ends the save without an alert.
        if (urls.isEmpty() || !urls.front().isLocalFile())
            return;
        try {
            writeCsv(localPath(urls.front()));
        } catch (...) {
            dialogs_.setError(
                QString::fromStdString(Failure::capture(std::current_exception()).message()));
        }
    });
}

} // namespace quillary::app
