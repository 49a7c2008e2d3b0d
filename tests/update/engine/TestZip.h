/*
 * Builds zip archives in memory for tests. The Add methods queue entries, each with a name, data,
 * a Unix mode including its file-type bits, and an optional extra field. Write lays out each
 * entry's local header followed by its data, builds the matching central directory record at the
 * same time, then appends the central directory and the end record and writes the file. Data is
 * always stored uncompressed, so the packed and unpacked sizes both equal the data size.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <algorithm>

// Writes small zip archives entry by entry (stored, no compression), also
// entries that no zip tool would write: absolute paths, "..", links.
class TestZip
{
public:
    void AddFile(const QString &name, const QByteArray &data, bool executable = false)
    {
        // The high bits carry the file type: 0100000 marks a regular file, with 0755 or 0644 as
        // its permissions.
        mEntries.append({name, data, executable ? 0100755u : 0100644u});
    }
    // A trailing "/" is what marks a zip entry as a folder, so it is added when missing.
    void AddFolder(const QString &name) { mEntries.append({name.endsWith('/') ? name : name + '/', {}, 040755u}); }
    // A link's data is its target text, with 0120000 as the link type.
    void AddLink(const QString &name, const QString &target) { mEntries.append({name, target.toUtf8(), 0120777u}); }
    // A file with the given mode bits (0100000 is added).
    void AddFileWithMode(const QString &name, const QByteArray &data, quint32 mode)
    {
        mEntries.append({name, data, 0100000u | mode});
    }
    // A file whose name has a Unicode path field naming it differently.
    void AddFileWithUnicodePath(const QString &name, const QString &unicodePath, const QByteArray &data)
    {
        const QByteArray path = unicodePath.toUtf8();
        QByteArray extra;
        put16(extra, 0x7075);
        // The length counts 1 version byte and 4 CRC bytes plus the path; the CRC is taken over
        // the header's own name.
        put16(extra, quint16(5 + path.size()));
        extra += char(1);
        put32(extra, crc32(name.toUtf8()));
        extra += path;
        mEntries.append({name, data, 0100644u, extra});
    }

    bool Write(const QString &path) const
    {
        QByteArray zip, central;
        for (const Entry &entry : mEntries) {
            const QByteArray name = entry.name.toUtf8();
            // Names beyond ASCII are marked as UTF-8.
            const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return quint8(c) < 0x80; });
            const quint16 flags = ascii ? 0 : 0x0800;
            const quint32 crc = crc32(entry.data);
            // The local header's offset is recorded so the central record can point back to it.
            const quint32 offset = quint32(zip.size());
            put32(zip, 0x04034b50);
            put16(zip, 10); put16(zip, flags); put16(zip, 0); put16(zip, 0); put16(zip, 0x21);
            put32(zip, crc); put32(zip, quint32(entry.data.size())); put32(zip, quint32(entry.data.size()));
            put16(zip, quint16(name.size())); put16(zip, quint16(entry.extra.size()));
            zip += name;
            zip += entry.extra;
            zip += entry.data;

            put32(central, 0x02014b50);
            // The upper byte 3 marks the entry as made on Unix, so readers take the mode from the
            // top 16 bits of the external attributes written below.
            put16(central, (3 << 8) | 20); put16(central, 10); put16(central, flags); put16(central, 0);
            put16(central, 0); put16(central, 0x21);
            put32(central, crc); put32(central, quint32(entry.data.size())); put32(central, quint32(entry.data.size()));
            put16(central, quint16(name.size())); put16(central, quint16(entry.extra.size())); put16(central, 0);
            put16(central, 0); put16(central, 0); put32(central, entry.mode << 16); put32(central, offset);
            central += name;
            central += entry.extra;
        }
        // The central directory starts right after the last entry's data; the end record stores
        // this offset.
        const quint32 centralOffset = quint32(zip.size());
        zip += central;
        put32(zip, 0x06054b50);
        put16(zip, 0); put16(zip, 0); put16(zip, quint16(mEntries.size())); put16(zip, quint16(mEntries.size()));
        put32(zip, quint32(central.size())); put32(zip, centralOffset); put16(zip, 0);
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(zip) == zip.size();
    }

private:
    struct Entry
    {
        QString name;
        QByteArray data;
        quint32 mode;
        // Defaults to empty, so most entries are built from three fields.
        QByteArray extra = {};
    };

    static void put16(QByteArray &out, quint16 v) { out += char(v & 0xff); out += char(v >> 8); }
    static void put32(QByteArray &out, quint32 v) { put16(out, quint16(v & 0xffff)); put16(out, quint16(v >> 16)); }
    static quint32 crc32(const QByteArray &data)
    {
        // Bitwise CRC-32 with the reflected polynomial 0xedb88320. The mask 0u - (crc & 1u) is all
        // ones only when the low bit is set, so the polynomial is applied only then.
        quint32 crc = 0xffffffffu;
        for (const char byte : data) {
            crc ^= quint8(byte);
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    }

    QList<Entry> mEntries;
};
