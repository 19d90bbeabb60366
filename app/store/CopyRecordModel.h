#pragma once

#include "core/ledger/CopyLedger.h"

#include <QAbstractListModel>
#include <QString>
#include <vector>

namespace quillary::app {

/// The records of copies sent, in the order given (newest first as the engine lists them),
/// as a list model for the "Copies sent" view. Roles: `recipient`; `fileName`, `filePath`
/// and `fileUrl` of the copy; `sourceName` and `sourcePath` of the file it was made from;
/// `date`, when it was made, in the local time zone and the toolkit's locale; `copyId`;
/// `copyPresent`, whether the copy was still on disk when the list was read.
class CopyRecordModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        RecipientRole = Qt::UserRole + 1,
        FileNameRole,
        FilePathRole,
        FileUrlRole,
        SourceNameRole,
        SourcePathRole,
        DateRole,
        CopyIdRole,
        CopyPresentRole,
    };
    Q_ENUM(Role)

    /// One record and whether its copy was found on disk.
    struct Row {
        CopyRecord record;
        bool copyPresent = false;
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return rowCount(); }

    const std::vector<Row>& rows() const { return rows_; }
    /// Replaces every row.
    void reset(std::vector<Row> rows);
    /// Announces the dates as changed, after the toolkit's locale changed.
    void refreshDates();

    /// `created` ("YYYY-MM-DDTHH:MM:SSZ", UTC) as the local date and time in the toolkit's
    /// locale, short form; the text as it is when it is not such a time.
    static QString dateText(const std::string& created);

Q_SIGNALS:
    void countChanged();

private:
    std::vector<Row> rows_;
};

} // namespace quillary::app
