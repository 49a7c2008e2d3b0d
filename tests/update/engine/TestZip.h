#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

// Writes small zip archives entry by entry (stored, no compression), also
// entries that no zip tool would write: absolute paths, "..", links.
class TestZip
{
public:
    void AddFile(const QString &name, const QByteArray &data, bool executable = false)
    {
        mEntries.append({name, data, executable ? 0100755u : 0100644u});
    }
    void AddFolder(const QString &name) { mEntries.append({name.endsWith('/') ? name : name + '/', {}, 040755u}); }
    void AddLink(const QString &name, const QString &target) { mEntries.append({name, target.toUtf8(), 0120777u}); }

    bool Write(const QString &path) const
    {
        QByteArray zip, central;
        for (const Entry &entry : mEntries) {
            const QByteArray name = entry.name.toUtf8();
            const quint32 crc = crc32(entry.data);
            const quint32 offset = quint32(zip.size());
            put32(zip, 0x04034b50);
            put16(zip, 10); put16(zip, 0); put16(zip, 0); put16(zip, 0); put16(zip, 0x21);
            put32(zip, crc); put32(zip, quint32(entry.data.size())); put32(zip, quint32(entry.data.size()));
            put16(zip, quint16(name.size())); put16(zip, 0);
            zip += name;
            zip += entry.data;

            put32(central, 0x02014b50);
            put16(central, (3 << 8) | 20); put16(central, 10); put16(central, 0); put16(central, 0);
            put16(central, 0); put16(central, 0x21);
            put32(central, crc); put32(central, quint32(entry.data.size())); put32(central, quint32(entry.data.size()));
            put16(central, quint16(name.size())); put16(central, 0); put16(central, 0); put16(central, 0);
            put16(central, 0); put32(central, entry.mode << 16); put32(central, offset);
            central += name;
        }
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
    };

    static void put16(QByteArray &out, quint16 v) { out += char(v & 0xff); out += char(v >> 8); }
    static void put32(QByteArray &out, quint32 v) { put16(out, quint16(v & 0xffff)); put16(out, quint16(v >> 16)); }
    static quint32 crc32(const QByteArray &data)
    {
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
