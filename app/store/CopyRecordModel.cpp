/*
 * Presents the recorded copies as a flat, read-only list. The rows are replaced as a whole by
 * reset(), and data() derives names, locations and dates from the stored record on each read.
 * Nothing formatted is cached, so a change of locale takes no more than a signal from
 * refreshDates().
 */
#include "app/store/CopyRecordModel.h"

#include "app/store/LocalPaths.h"

#include <QDateTime>
#include <QLocale>

namespace quillary::app {

int CopyRecordModel::rowCount(const QModelIndex& parent) const {
    // Rows have no children, so a valid parent has none to count.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant CopyRecordModel::data(const QModelIndex& index, int role) const {
    // Refuses an index that is invalid, out of range or nested, which keeps the row access below
    // within bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    const CopyRecord& record = row.record;
    // The record keeps paths as the bytes they were written with.
    const std::filesystem::path copy(record.copyPath);
    const std::filesystem::path source(record.sourcePath);
    switch (role) {
    case Qt::DisplayRole:
    case RecipientRole:
        return QString::fromStdString(record.recipient);
    case FileNameRole:
        return displayText(copy.filename());
    case FilePathRole:
        return displayText(copy);
    case FileUrlRole:
        return fileUrl(copy);
    case SourceNameRole:
        return displayText(source.filename());
    case SourcePathRole:
        return displayText(source);
    case DateRole:
        return dateText(record.created);
    case CopyIdRole:
        return QString::fromStdString(record.copyId);
    case CopyPresentRole:
        return row.copyPresent;
    default:
        return {};
    }
}

QHash<int, QByteArray> CopyRecordModel::roleNames() const {
    return {{RecipientRole, "recipient"},   {FileNameRole, "fileName"},
            {FilePathRole, "filePath"},     {FileUrlRole, "fileUrl"},
            {SourceNameRole, "sourceName"}, {SourcePathRole, "sourcePath"},
            {DateRole, "date"},             {CopyIdRole, "copyId"},
            {CopyPresentRole, "copyPresent"}};
}

void CopyRecordModel::reset(std::vector<Row> rows) {
    // Compared before the move, while the old size is still known; replacing 3 rows by 3 others
    // resets the view without countChanged.
    const bool countChanges = rows.size() != rows_.size();
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    if (countChanges)
        Q_EMIT countChanged();
}

void CopyRecordModel::refreshDates() {
    // With no rows the last index would be row -1, so there is no range to announce.
    if (rows_.empty())
        return;
    Q_EMIT dataChanged(index(0), index(rowCount() - 1), {DateRole});
}

QString CopyRecordModel::dateText(const std::string& created) {
    const QString text = QString::fromStdString(created);
    QDateTime time = QDateTime::fromString(text, Qt::ISODate);
    // The trailing Z makes the time UTC: 22:30:00Z reads as 00:30 of the next day at UTC+2. Text
    // that does not parse is returned unchanged.
    if (!time.isValid())
        return text;
    return QLocale().toString(time.toLocalTime(), QLocale::ShortFormat);
}

} // namespace quillary::app
