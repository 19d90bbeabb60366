#pragma once

#include "core/engine/WatermarkEngine.h"
#include "core/model/RecipientTable.h"

#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <functional>
#include <string>
#include <vector>

namespace quillary::app {

/// The recipients of the window's exports, for WatermarkController: the editor's text as typed,
/// the list the engine gets from it (recipientsFromLines: trimmed, no blank lines, repeats
/// once), and which of them the preview shows.
///
/// The list is kept in the preferences under its own key, "recipients" (an array of
/// names), apart from the watermark settings: it is read when the list is made, and written
/// half a second after the last change, or at once when the list is destroyed with a change
/// still unsaved. An absent or unreadable entry reads as no recipients.
class RecipientList {
public:
    /// The preferences key.
    static constexpr std::string_view preferenceKey = "recipients";

    /// Reads the saved list; the editor's text is the names one per line.
    RecipientList();
    ~RecipientList();
    RecipientList(const RecipientList&) = delete;
    RecipientList& operator=(const RecipientList&) = delete;

    /// The editor's text, exactly as typed.
    const QString& text() const { return text_; }
    /// Takes the editor's text. Returns true when the list of names changed (it is then
    /// saved); typing a space after a name changes the text but not the list.
    bool setText(const QString& typed);

    const std::vector<std::string>& names() const { return names_; }
    /// The recipients with what a loaded table says of them (e-mail address, password); names
    /// alone when no table is loaded.
    std::vector<Recipient> recipients() const;

    /// Takes the rows of a recipients table read from a file (readRecipients): their names
    /// become the list and the editor's text, one per line; their addresses and passwords are
    /// kept in memory only, never saved. Typing another list in the editor drops the table.
    /// Returns true when the list of names changed.
    bool loadTable(std::vector<Recipient> rows);
    /// The table's rows; empty when none is loaded.
    const std::vector<Recipient>& table() const { return table_; }
    /// Drops the table, keeping its names as typed lines.
    void clearTable() { table_.clear(); }
    QStringList nameList() const;
    int count() const { return static_cast<int>(names_.size()); }

    /// The recipient the preview shows, counted from 0; -1 when there is none. After a
    /// change of the list the same name stays shown while it is listed, else the first.
    int previewIndex() const { return previewIndex_; }
    /// Shows recipient `index` when the list has one; returns true when that changed.
    bool setPreviewIndex(int index);
    /// The shown recipient's name; empty without recipients.
    QString previewName() const;
    /// The copy the preview and the live size show: the shown recipient, today.
    CopyContext previewCopy() const;

    /// The caption under the recipients editor for a watermark text `typed`: how many copies
    /// of every file each export writes, and whether the text fills in the recipients'
    /// names. With `logo` (a logo is the watermark: no fields) the copies are said to be
    /// alike. `text` looks a source text up in the interface language.
    QString caption(const std::string& typed, bool logo,
                    const std::function<QString(const QString&, const QVariantList&)>& text) const;

    /// Writes a pending change now.
    void flush();

private:
    void write();

    QString text_;
    std::vector<std::string> names_;
    std::vector<Recipient> table_;
    int previewIndex_ = -1;
    QTimer save_;
};

} // namespace quillary::app
