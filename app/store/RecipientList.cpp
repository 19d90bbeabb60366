/*
 * Keeps the typed text, the normalised names and, after a file was loaded, the table rows in step.
 * Text goes in through setText, which derives the names, drops a table that no longer fits and
 * moves the preview index; loadTable feeds its rows through the same path. A change of names
 * restarts a timer, and write stores the names when it fires, or earlier when flush is called.
 */
#include "app/store/RecipientList.h"

#include "core/model/Recipients.h"
#include "core/model/WatermarkFields.h"
#include "localization/PreferencesStore.h"

#include <algorithm>

namespace quillary::app {

RecipientList::RecipientList() {
    std::optional<std::vector<std::string>> saved =
        PreferencesStore::standard().stringList(preferenceKey);
    if (saved) {
        names_ = normalisedRecipients(*saved);
        text_ = QString::fromStdString(recipientLines(names_));
    }
    // Which recipient was previewed is not saved, so a new start shows the first.
    previewIndex_ = names_.empty() ? -1 : 0;
    save_.setSingleShot(true);
    save_.setInterval(500);
    QObject::connect(&save_, &QTimer::timeout, [this] { write(); });
}

RecipientList::~RecipientList() {
    flush();
}

bool RecipientList::setText(const QString& typed) {
    text_ = typed;
    std::vector<std::string> names = recipientsFromLines(typed.toStdString());
    if (names == names_)
        return false;
    // Typing another list: the table's addresses and passwords no longer belong to it.
    table_.clear();
    // Copied before names_ is overwritten, since the old index means nothing in the new list.
    const std::string shown =
        previewIndex_ >= 0 ? names_[static_cast<std::size_t>(previewIndex_)] : std::string();
    names_ = std::move(names);
    // From A, B, C with C shown (index 2), the new list B, C gives index 1; the list A, B lacks C
    // and falls back to 0.
    const auto kept = std::find(names_.begin(), names_.end(), shown);
    previewIndex_ = names_.empty()         ? -1
                    : kept != names_.end() ? static_cast<int>(kept - names_.begin())
                                           : 0;
    // Starting a running timer begins the wait again, so a burst of typing is written once.
    save_.start();
    return true;
}

std::vector<Recipient> RecipientList::recipients() const {
    if (!table_.empty())
        return table_;
    std::vector<Recipient> recipients;
    for (const std::string& name : names_)
        recipients.push_back({name, {}, {}, 0});
    return recipients;
}

bool RecipientList::loadTable(std::vector<Recipient> rows) {
    std::string lines;
    for (const Recipient& row : rows)
        lines += row.name + '\n';
    const bool changed = setText(QString::fromStdString(lines));
    // Stored after setText, which empties table_ whenever the names differ.
    table_ = std::move(rows);
    return changed;
}

QStringList RecipientList::nameList() const {
    QStringList list;
    for (const std::string& name : names_)
        list << QString::fromStdString(name);
    return list;
}

bool RecipientList::setPreviewIndex(int index) {
    if (index < 0 || index >= count() || index == previewIndex_)
        return false;
    previewIndex_ = index;
    return true;
}

QString RecipientList::previewName() const {
    return previewIndex_ >= 0
               ? QString::fromStdString(names_[static_cast<std::size_t>(previewIndex_)])
               : QString();
}

CopyContext RecipientList::previewCopy() const {
    CopyContext copy{previewName().toStdString(), todayIsoDate()};
    // Uses the list index for the table, so row n has to be name n; with no table the size test
    // fails and the address stays empty.
    if (previewIndex_ >= 0 && static_cast<std::size_t>(previewIndex_) < table_.size())
        copy.email = table_[static_cast<std::size_t>(previewIndex_)].email;
    return copy;
}

QString RecipientList::caption(
    const std::string& typed, bool logo,
    const std::function<QString(const QString&, const QVariantList&)>& text) const {
    const bool fillsNames = !logo && holdsField(typed, "name");
    if (names_.empty())
        return fillsNames ? text(QStringLiteral("没有收件人时，{name} 按原样显示。"), {})
                          : text(QStringLiteral("没有收件人：每个文件导出一份。"), {});
    QString caption = text(QStringLiteral("每次导出为每个文件写入 %@ 份副本，每位收件人一份。"),
                           {QVariant::fromValue(count())});
    if (logo)
        caption += u' ' + text(QStringLiteral("标志没有字段，各收件人的副本只有文件名不同。"), {});
    else if (!fillsNames)
        caption += u' ' + text(QStringLiteral("文字中没有 {name}，各收件人副本的文字相同。"), {});
    return caption;
}

void RecipientList::flush() {
    // A stopped timer means no change is waiting, so an unchanged list is not written again.
    if (save_.isActive()) {
        save_.stop();
        write();
    }
}

void RecipientList::write() {
    // An empty list is saved as such, so that the next start has no recipients either.
    PreferencesStore::standard().setStringList(preferenceKey, names_);
}

} // namespace quillary::app
