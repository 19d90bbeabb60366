/*
 * Serves the open files to item views, one row per document, with the file's url as its identity.
 * merge finds a row through indexOf and either overwrites it or appends one; remove and clear take
 * rows away. Changes in the number of rows sit between the begin and end calls the model base
 * class requires, while an overwrite reports dataChanged instead. countChanged follows only when
 * the number of rows did change.
 */
#include "app/store/SourceListModel.h"

#include "app/store/LocalPaths.h"
#include "app/store/StoreValues.h"

#include <cmath>

namespace quillary::app {

int SourceListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(documents_.size());
}

QVariant SourceListModel::data(const QModelIndex& index, int role) const {
    // Turns away indexes that are invalid, out of range or nested before the row number reaches
    // the vector.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const SourceDocument& document = documents_[static_cast<std::size_t>(index.row())];
    const auto width = static_cast<qint64>(std::trunc(document.size.width));
    const auto height = static_cast<qint64>(std::trunc(document.size.height));
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return displayText(document.url.filename());
    case UrlRole:
        return fileUrl(document.url);
    case PathRole:
        return displayText(document.url);
    case IsPDFRole:
        return document.isPDF;
    case PageCountRole:
        return QVariant::fromValue<qint64>(document.pageCount);
    case WidthRole:
        return QVariant::fromValue<qint64>(width);
    case HeightRole:
        return QVariant::fromValue<qint64>(height);
    case FileSizeRole:
        return QVariant::fromValue<qint64>(document.fileSize);
    case DimensionsRole:
        // A picture of 612.8 by 792.4 reads 612 × 792.
        return document.isPDF ? QString()
                              : QStringLiteral("%1 × %2").arg(width).arg(height);
    default:
        return {};
    }
}

QHash<int, QByteArray> SourceListModel::roleNames() const {
    return {{UrlRole, "url"},           {NameRole, "name"},   {PathRole, "path"},
            {IsPDFRole, "isPDF"},       {PageCountRole, "pageCount"},
            {WidthRole, "width"},       {HeightRole, "height"},
            {FileSizeRole, "fileSize"}, {DimensionsRole, "dimensions"}};
}

int SourceListModel::indexOf(const std::filesystem::path& url) const {
    for (std::size_t row = 0; row < documents_.size(); ++row) {
        if (documents_[row].url == url)
            return static_cast<int>(row);
    }
    return -1;
}

void SourceListModel::merge(const SourceDocument& document) {
    const int row = indexOf(document.url);
    if (row >= 0) {
        documents_[static_cast<std::size_t>(row)] = document;
        const QModelIndex changed = index(row);
        // Without a list of roles this tells views that any role of the row may have changed.
        Q_EMIT dataChanged(changed, changed);
        return;
    }
    const int end = rowCount();
    beginInsertRows({}, end, end);
    documents_.push_back(document);
    endInsertRows();
    Q_EMIT countChanged();
}

bool SourceListModel::remove(const std::filesystem::path& url) {
    bool removed = false;
    // Searches anew after each erase, because the rows behind the erased one have moved up.
    for (int row = indexOf(url); row >= 0; row = indexOf(url)) {
        beginRemoveRows({}, row, row);
        documents_.erase(documents_.begin() + row);
        endRemoveRows();
        removed = true;
    }
    // Sent once after the last removal, however many rows went.
    if (removed)
        Q_EMIT countChanged();
    return removed;
}

void SourceListModel::clear() {
    if (documents_.empty())
        return;
    beginResetModel();
    documents_.clear();
    endResetModel();
    Q_EMIT countChanged();
}

} // namespace quillary::app
