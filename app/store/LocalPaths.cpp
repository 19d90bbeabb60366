#include "app/store/LocalPaths.h"

#include <cstring>

namespace quillary::app {
namespace {

// A byte that is not part of valid UTF-8 travels in an argument text as U+DC00 + byte (a
// lone low surrogate, which valid UTF-8 never decodes to).
constexpr char16_t escapedByteBase = 0xdc00;

// The length of the valid UTF-8 sequence at `bytes`, or 0 when it does not start one
// (a stray continuation byte, a truncated, overlong or surrogate sequence, beyond U+10FFFF).
int utf8SequenceLength(const unsigned char* bytes, qsizetype available) {
    const unsigned char lead = bytes[0];
    if (lead < 0x80)
        return 1;
    int length = 0;
    char32_t code = 0;
    char32_t smallest = 0;
    if ((lead & 0xe0) == 0xc0) {
        length = 2;
        code = lead & 0x1f;
        smallest = 0x80;
    } else if ((lead & 0xf0) == 0xe0) {
        length = 3;
        code = lead & 0x0f;
        smallest = 0x800;
    } else if ((lead & 0xf8) == 0xf0) {
        length = 4;
        code = lead & 0x07;
        smallest = 0x10000;
    } else {
        return 0;
    }
    if (available < length)
        return 0;
    for (int index = 1; index < length; ++index) {
        if ((bytes[index] & 0xc0) != 0x80)
            return 0;
        code = (code << 6) | (bytes[index] & 0x3f);
    }
    if (code < smallest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return 0;
    return length;
}

// A file: URL typed or passed as bytes may hold bytes outside printable ASCII, which
// QUrl::fromEncoded() does not accept; they are percent-encoded, everything else (an
// existing "%E9" among it) is kept.
QByteArray encodedUrlText(const QByteArray& text) {
    // (QByteArray::toPercentEncoding() would encode the existing escapes' "%" as well.)
    QByteArray encoded;
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        if (byte > ' ' && byte < 0x7f) {
            encoded += character;
        } else {
            encoded += '%';
            encoded += QByteArray::number(byte, 16).rightJustified(2, '0').toUpper();
        }
    }
    return encoded;
}

// "scheme://…": an address rather than a path.
bool startsWithScheme(const QByteArray& text) {
    const qsizetype colon = text.indexOf("://");
    if (colon <= 0)
        return false;
    for (qsizetype index = 0; index < colon; ++index) {
        const char character = text[index];
        const bool letter =
            (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
        const bool other = (character >= '0' && character <= '9') || character == '+' ||
                           character == '-' || character == '.';
        if (!letter && !(index > 0 && other))
            return false;
    }
    return true;
}

} // namespace

QUrl fileUrl(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    if (bytes.empty())
        return {};
    QByteArray pathBytes = QByteArray::fromStdString(bytes);
    QUrl url;
    url.setScheme(QStringLiteral("file"));
    // "//host/folder" is a path on another machine, as in QUrl::fromLocalFile().
    if (pathBytes.startsWith("//") && !pathBytes.startsWith("///")) {
        const qsizetype slash = pathBytes.indexOf('/', 2);
        url.setHost(QString::fromUtf8(pathBytes.mid(2, slash < 0 ? -1 : slash - 2)));
        pathBytes = slash < 0 ? QByteArray("/") : pathBytes.mid(slash);
    }
    // Unreserved characters and "/" stay as they are, every other byte becomes "%XX"; QUrl
    // shows the valid UTF-8 among them decoded and keeps the rest encoded, so a UTF-8 name
    // gives the same URL as QUrl::fromLocalFile().
    url.setPath(QString::fromLatin1(pathBytes.toPercentEncoding("/")), QUrl::TolerantMode);
    return url;
}

std::filesystem::path localPath(const QUrl& url) {
    if (!url.isLocalFile())
        return {};
    // The fully encoded path is ASCII; decoding its escapes as bytes restores the name.
    QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        bytes.prepend("//" + host.toUtf8());
    return std::filesystem::path(bytes.toStdString());
}

QString displayText(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::filesystem::path restoreSuggestedBytes(const std::filesystem::path& chosen,
                                            const std::filesystem::path& suggested) {
    std::filesystem::path folder = chosen.parent_path();
    std::filesystem::path name = chosen.filename();
    if (displayText(folder) == displayText(suggested.parent_path()))
        folder = suggested.parent_path();
    if (displayText(name) == displayText(suggested.filename()))
        name = suggested.filename();
    return folder / name;
}

QStringList argumentTexts(int argc, const char* const* argv) {
    QStringList texts;
    for (int index = 0; index < argc; ++index) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(argv[index]);
        const auto size = static_cast<qsizetype>(std::strlen(argv[index]));
        QString text;
        for (qsizetype position = 0; position < size;) {
            const int length = utf8SequenceLength(bytes + position, size - position);
            if (length == 0) {
                text += QChar(char16_t(escapedByteBase + bytes[position]));
                ++position;
            } else {
                text += QString::fromUtf8(argv[index] + position, length);
                position += length;
            }
        }
        texts << text;
    }
    return texts;
}

QByteArray argumentBytes(const QString& text) {
    QByteArray bytes;
    qsizetype runStart = 0;
    for (qsizetype index = 0; index < text.size(); ++index) {
        const char16_t unit = text[index].unicode();
        const bool paired = index > 0 && text[index - 1].isHighSurrogate();
        if (unit >= escapedByteBase + 0x80 && unit <= escapedByteBase + 0xff && !paired) {
            bytes += text.mid(runStart, index - runStart).toUtf8();
            bytes += static_cast<char>(unit - escapedByteBase);
            runStart = index + 1;
        }
    }
    bytes += text.mid(runStart).toUtf8();
    return bytes;
}

QList<QUrl> commandLineFiles(const QStringList& arguments,
                             const std::filesystem::path& workingFolder) {
    QList<QUrl> files;
    for (const QString& argument : arguments) {
        const QByteArray raw = argumentBytes(argument);
        if (raw.isEmpty())
            continue;
        QUrl url;
        if (raw.startsWith("file:") || startsWithScheme(raw)) {
            url = QUrl::fromEncoded(encodedUrlText(raw));
        } else {
            std::filesystem::path path(raw.toStdString());
            if (path.is_relative())
                path = workingFolder / path;
            url = fileUrl(path);
        }
        if (url.isValid())
            files << url;
    }
    return files;
}

} // namespace quillary::app
