#pragma once

#include "core/sources/SourceDocument.h"

#include <QAbstractListModel>

#include <vector>

namespace quillary::app {

/// The open files, in the order they were added, as a list model for the file list.
/// Rows are replaced in place when a file is inspected again, so views keep their rows.
class SourceListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        UrlRole = Qt::UserRole + 1,
        NameRole,
        PathRole,
        IsPDFRole,
        PageCountRole,
        WidthRole,
        HeightRole,
        FileSizeRole,
        /// "4000 × 3000" for a picture (fractions dropped, not translated); empty for a PDF.
        DimensionsRole,
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<SourceDocument>& documents() const { return documents_; }
    /// The row whose url is `url`, or -1.
    int indexOf(const std::filesystem::path& url) const;

    /// Replaces the row with the same url in place, or appends the document.
    void merge(const SourceDocument& document);
    /// Removes every row whose url is `url`; returns whether one was removed.
    bool remove(const std::filesystem::path& url);
    void clear();

Q_SIGNALS:
    void countChanged();

private:
    std::vector<SourceDocument> documents_;
};

} // namespace quillary::app
