#pragma once

#include "app/store/DialogController.h"
#include "app/store/LanguageController.h"

#include <QAbstractListModel>
#include <filesystem>
#include <string>
#include <vector>

namespace quillary::app {

/// The open passwords generated for the copies of the last export, for the table the window
/// shows once after it: one row per protected copy with a generated password (role `file`,
/// the copy's file name; role `password`). `store.exporter.generatedPasswords`.
///
/// The passwords live in this model only, in memory, until clear() or the next export: they
/// are written nowhere but to the clipboard and a CSV file when the user asks for it.
class GeneratedPasswords : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { FileRole = Qt::UserRole + 1, PasswordRole };

    GeneratedPasswords(const LanguageController& language, DialogController& dialogs,
                       QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return static_cast<int>(rows_.size()); }

    /// Shows the copies of `files` whose entry of `passwords` (same index) is not empty.
    void show(const std::vector<std::filesystem::path>& files,
              const std::vector<std::string>& passwords);
    /// Forgets every password.
    Q_INVOKABLE void clear();
    /// Puts row `row`'s password on the clipboard.
    Q_INVOKABLE void copy(int row) const;
    /// Puts every row on the clipboard, one "file<TAB>password" line each.
    Q_INVOKABLE void copyAll() const;
    /// Asks for a CSV file and writes the rows there ("file,password" header, RFC 4180
    /// quoting), readable by its owner only; a failure is shown as the error alert.
    Q_INVOKABLE void saveAsCsv();
    /// The CSV text saveAsCsv writes.
    QString csv() const;
    /// Writes csv() to `path` atomically with mode 0600. Throws std::system_error.
    void writeCsv(const std::filesystem::path& path) const;

Q_SIGNALS:
    void countChanged();

private:
    struct Row {
        std::filesystem::path file;
        QString password;
    };
    const LanguageController& language_;
    DialogController& dialogs_;
    std::vector<Row> rows_;
};

} // namespace quillary::app
