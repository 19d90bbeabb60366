/*
 * Keeps preferences as members of one JSON object in a file, with nothing cached between calls.
 * Each getter parses the whole file afresh and answers nullopt when the member is absent or of
 * another type. Each change goes through update(), which reads, edits and rewrites the file under
 * a process-wide mutex. Getters take no lock, because the file is replaced by a rename and so is
 * seen whole.
 */
#include "localization/PreferencesStore.h"

#include "localization/AtomicFile.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <pwd.h>
#include <sstream>
#include <unistd.h>

namespace quillary {
namespace {

using Json = nlohmann::json;

// Serialises read-modify-write cycles within the process, so that two threads that set
// different keys at once both keep their member.
std::mutex writeMutex;

Json readObject(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        return Json::object();
    // Malformed JSON gives a discarded value instead of an exception; that is not an object, so it
    // reads as empty, like a missing file.
    Json content = Json::parse(stream, nullptr, /*allow_exceptions=*/false);
    return content.is_object() ? content : Json::object();
}

bool update(const std::filesystem::path& file, const std::function<void(Json&)>& change) {
    std::lock_guard lock(writeMutex);
    try {
        Json content = readObject(file);
        change(content);
        // writeFileAtomically needs the folder to exist, which it may not on the first save.
        std::filesystem::create_directories(file.parent_path());
        writeFileAtomically(file, content.dump(2) + "\n");
        return true;
    } catch (const std::exception&) {
        // Unwritable folder or file, or a value that is not valid UTF-8.
        return false;
    }
}

std::filesystem::path homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/";
}

} // namespace

PreferencesStore::PreferencesStore(std::filesystem::path file) : file_(std::move(file)) {}

PreferencesStore PreferencesStore::standard() {
    std::filesystem::path config;
    // A relative path is ignored: with XDG_CONFIG_HOME=conf and HOME=/home/u the file is
    // /home/u/.config/quillary/preferences.json.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        config = xdg;
    else
        config = homeDirectory() / ".config";
    return PreferencesStore(config / "quillary" / "preferences.json");
}

std::optional<std::string> PreferencesStore::string(std::string_view key) const {
    Json content = readObject(file_);
    auto member = content.find(key);
    if (member == content.end() || !member->is_string())
        return std::nullopt;
    return member->get<std::string>();
}

std::optional<std::vector<std::string>> PreferencesStore::stringList(std::string_view key) const {
    Json content = readObject(file_);
    auto member = content.find(key);
    if (member == content.end() || !member->is_array())
        return std::nullopt;
    std::vector<std::string> list;
    for (const Json& element : *member) {
        // One non-string element rejects the whole list, so callers never get a partial one.
        if (!element.is_string())
            return std::nullopt;
        list.push_back(element.get<std::string>());
    }
    return list;
}

bool PreferencesStore::setString(std::string_view key, std::string_view value) const {
    return update(file_, [&](Json& content) { content[std::string(key)] = value; });
}

bool PreferencesStore::setStringList(std::string_view key,
                                     const std::vector<std::string>& value) const {
    return update(file_, [&](Json& content) { content[std::string(key)] = value; });
}

bool PreferencesStore::remove(std::string_view key) const {
    // Removing an absent key changes no member, but still rewrites the file and returns true if
    // that succeeds.
    return update(file_, [&](Json& content) { content.erase(std::string(key)); });
}

} // namespace quillary
