#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <algorithm>
#include <array>
#include <optional>

// Writes small zip archives entry by entry (stored unless asked otherwise),
// also entries and archives that no zip tool would write: absolute paths,
// "..", links, names as raw bytes, lying sizes, crafted end records.
class TestZip
{
public:
    // One entry as it is written.
    struct Entry
    {
        QByteArray name;            // the name's bytes, written as they are
        QByteArray data;
        quint32 mode = 0100644u;    // Unix mode, in the upper half of the external attributes
        QByteArray extra = {};      // extra fields, in both headers
        quint16 flags = 0;          // general purpose flags; 0x0800 marks a UTF-8 name
        quint16 versionNeeded = 10; // its upper byte names a system (0x02: VMS)
        quint8 madeBy = 3;          // the system that made it (0: MS-DOS, 3: Unix, 6: OS/2)
        quint8 madeByVersion = 20;  // the version of the zip that made it (25: 2.5)
        quint16 internal = 0;       // internal attributes
        bool deflate = false;       // deflated rather than stored
        qint64 declaredSize = -1;   // the uncompressed size written (-1: the real one)
        quint16 attributes = 0;     // the lower half of the external attributes (0x08: volume label)
        std::optional<quint16> method = {};        // the compression method written, the data as it is
        std::optional<QByteArray> localName = {};  // the local header's name, when not the name
        std::optional<QByteArray> localExtra = {}; // the local header's extra fields, when not extra
        // The local header's signature, flags, compression method, CRC and
        // sizes, when not those of the catalogue.
        quint32 localSignature = 0x04034b50;
        std::optional<quint16> localFlags = {};
        std::optional<quint16> localMethod = {};
        std::optional<quint32> localCrc = {};
        std::optional<quint32> localPackedSize = {};
        std::optional<quint32> localSize = {};
        std::optional<quint32> packedSize = {}; // the compressed size written in both headers, the data as it is
        QByteArray descriptor = {};             // written right after the data: a data descriptor, or a gap
    };

    // The pieces of an archive: the entries (local headers and data) and
    // the catalogue (central directory), offsets counted from a given start.
    struct Parts
    {
        QByteArray entries;
        QByteArray catalogue;
        quint64 count = 0;
    };

    void AddFile(const QString &name, const QByteArray &data, bool executable = false)
    {
        Add(named(name, data, executable ? 0100755u : 0100644u));
    }
    void AddFolder(const QString &name)
    {
        Add(named(name.endsWith('/') ? name : name + '/', {}, 040755u));
    }
    void AddLink(const QString &name, const QString &target) { Add(named(name, target.toUtf8(), 0120777u)); }
    // A file with the given mode bits (0100000 is added).
    void AddFileWithMode(const QString &name, const QByteArray &data, quint32 mode)
    {
        Add(named(name, data, 0100000u | mode));
    }
    // A file whose name has a Unicode path field naming it differently.
    void AddFileWithUnicodePath(const QString &name, const QString &unicodePath, const QByteArray &data)
    {
        Entry entry = named(name, data, 0100644u);
        entry.extra = UnicodePathField(name.toUtf8(), unicodePath.toUtf8());
        Add(entry);
    }
    void Add(const Entry &entry) { mEntries.append(entry); }
    // A deflated file of bytes zero bytes that declares it unpacks to
    // declaredSize bytes.
    void AddZeros(const QString &name, qsizetype bytes, qint64 declaredSize)
    {
        Entry entry = named(name, QByteArray(bytes, '\0'), 0100644u);
        entry.deflate = true;
        entry.declaredSize = declaredSize;
        Add(entry);
    }

    // A name of the given bytes: first, then parts of one byte ("/a").
    static QByteArray NameOfParts(const QByteArray &first, qsizetype bytes)
    {
        QByteArray name = first;
        while (name.size() + 2 <= bytes)
            name += "/a";
        return name;
    }
    // An application and count empty files whose names of the given bytes
    // begin with first and their number (NameOfParts).
    static TestZip WithNamesOfParts(const QByteArray &first, int count, qsizetype bytes)
    {
        TestZip zip;
        zip.AddFile("Kelvora/kelvora", "#!/bin/sh\n", true);
        for (int i = 0; i < count; ++i)
            zip.AddFile(QString::fromLatin1(NameOfParts(first + QByteArray::number(i), bytes)), {});
        return zip;
    }

    // An application whose names are raw bytes that are not UTF-8 (with the
    // given flags), hiding an absolute link, a folder and a file anyone may
    // write, a link that climbs out, and a C1 byte.
    static TestZip RawNames(quint16 flags = 0)
    {
        TestZip zip;
        const auto add = [&zip, flags](const QByteArray &name, const QByteArray &data, quint32 mode) {
            Entry entry;
            entry.name = name;
            entry.data = data;
            entry.mode = mode;
            entry.flags = flags;
            zip.Add(entry);
        };
        add("App/app", "#!/bin/sh\n", 0100755u);
        add("App/lib/\xfe", "/etc", 0120777u);
        add("App/lib/\xfd/", {}, 040777u);
        add("App/lib/\xfd/open.txt", "open", 0100666u);
        add("App/lib/\xfd/esc", "../../../../../../../../etc/passwd", 0120777u);
        add("App/lib/\x9bname", "c1", 0100644u);
        return zip;
    }

    // The Unicode path extra field that names the entry called name path.
    static QByteArray UnicodePathField(const QByteArray &name, const QByteArray &path)
    {
        QByteArray field;
        put16(field, 0x7075);
        put16(field, quint16(5 + path.size()));
        field += char(1);
        put32(field, crc32(name));
        field += path;
        return field;
    }

    // The "ASi Unix" extra field: a Unix mode and, for a link, its target.
    static QByteArray AsiUnixField(quint16 mode, const QByteArray &target = {})
    {
        QByteArray body;
        put16(body, mode);
        put32(body, quint32(target.size()));
        put16(body, 0); // user
        put16(body, 0); // group
        body += target;
        QByteArray field;
        put16(field, 0x756e);
        put16(field, quint16(4 + body.size()));
        put32(field, crc32(body));
        return field + body;
    }

    // The extended timestamp extra field, as zip writes it: the time of last
    // change alone.
    static QByteArray TimestampField()
    {
        QByteArray field;
        put16(field, 0x5455);
        put16(field, 5);
        field += char(1);
        put32(field, 1700000000u);
        return field;
    }

    // The Zip64 extra field holding one size: the uncompressed size of an
    // entry whose declaredSize is 0xFFFFFFFF, or where only the compressed
    // size is full, that one.
    static QByteArray Zip64SizeField(quint64 size)
    {
        QByteArray field;
        put16(field, 0x0001);
        put16(field, 8);
        put64(field, size);
        return field;
    }

    // The data descriptor of stored data, with or without its signature,
    // its sizes of 4 or 8 bytes each.
    static QByteArray StoredDescriptor(const QByteArray &data, bool signature, bool wide)
    {
        QByteArray descriptor;
        if (signature)
            put32(descriptor, 0x08074b50);
        put32(descriptor, crc32(data));
        for (int size = 0; size < 2; ++size)
            wide ? put64(descriptor, quint64(data.size())) : put32(descriptor, quint32(data.size()));
        return descriptor;
    }

    Parts Build(quint64 start = 0) const
    {
        Parts parts;
        for (const Entry &entry : mEntries) {
            const QByteArray stored = entry.deflate ? deflated(entry.data) : entry.data;
            const quint32 size = quint32(entry.declaredSize >= 0 ? entry.declaredSize : entry.data.size());
            const quint32 packedSize = entry.packedSize.value_or(quint32(stored.size()));
            const quint16 method = entry.method.value_or(entry.deflate ? 8 : 0);
            const QByteArray localName = entry.localName.value_or(entry.name);
            const QByteArray localExtra = entry.localExtra.value_or(entry.extra);
            const quint32 crc = crc32(entry.data);
            const quint32 offset = quint32(start + quint64(parts.entries.size()));
            QByteArray &local = parts.entries;
            put32(local, entry.localSignature);
            put16(local, entry.versionNeeded); put16(local, entry.localFlags.value_or(entry.flags));
            put16(local, entry.localMethod.value_or(method)); put16(local, 0); put16(local, 0x21);
            put32(local, entry.localCrc.value_or(crc)); put32(local, entry.localPackedSize.value_or(packedSize));
            put32(local, entry.localSize.value_or(size));
            put16(local, quint16(localName.size())); put16(local, quint16(localExtra.size()));
            local += localName;
            local += localExtra;
            local += stored;
            local += entry.descriptor;

            QByteArray &central = parts.catalogue;
            put32(central, 0x02014b50);
            put16(central, quint16(entry.madeBy << 8 | entry.madeByVersion)); put16(central, entry.versionNeeded); put16(central, entry.flags);
            put16(central, method); put16(central, 0); put16(central, 0x21);
            put32(central, crc); put32(central, packedSize); put32(central, size);
            put16(central, quint16(entry.name.size())); put16(central, quint16(entry.extra.size())); put16(central, 0);
            put16(central, 0); put16(central, entry.internal); put32(central, entry.mode << 16 | entry.attributes); put32(central, offset);
            central += entry.name;
            central += entry.extra;
        }
        parts.count = quint64(mEntries.size());
        return parts;
    }

    // An end of central directory record; the comment's length is written
    // as given, whatever follows.
    static QByteArray EndRecord(quint64 count, quint64 catalogueSize, quint64 catalogueOffset, quint16 commentLength = 0)
    {
        QByteArray end;
        put32(end, 0x06054b50);
        put16(end, 0); put16(end, 0);
        put16(end, quint16(std::min<quint64>(count, 0xffff))); put16(end, quint16(std::min<quint64>(count, 0xffff)));
        put32(end, quint32(std::min<quint64>(catalogueSize, 0xffffffffu)));
        put32(end, quint32(std::min<quint64>(catalogueOffset, 0xffffffffu)));
        put16(end, commentLength);
        return end;
    }
    // The Zip64 end record and the locator that points at it (at offset).
    static QByteArray Zip64End(quint64 count, quint64 catalogueSize, quint64 catalogueOffset)
    {
        QByteArray end;
        put32(end, 0x06064b50);
        put64(end, 44);
        put16(end, (3 << 8) | 45); put16(end, 45); put32(end, 0); put32(end, 0);
        put64(end, count); put64(end, count); put64(end, catalogueSize); put64(end, catalogueOffset);
        return end;
    }
    static QByteArray Zip64Locator(quint64 endOffset)
    {
        QByteArray locator;
        put32(locator, 0x07064b50);
        put32(locator, 0);
        put64(locator, endOffset);
        put32(locator, 1);
        return locator;
    }

    // The whole archive as a zip tool would write it.
    QByteArray Bytes() const
    {
        const Parts parts = Build();
        return parts.entries + parts.catalogue
               + EndRecord(parts.count, quint64(parts.catalogue.size()), quint64(parts.entries.size()));
    }
    // The same with a Zip64 end record and locator, the ordinary end record's
    // fields all full (0xFFFF, 0xFFFFFFFF), as a Zip64 archive has them.
    QByteArray Zip64Bytes() const
    {
        const Parts parts = Build();
        const quint64 end64 = quint64(parts.entries.size() + parts.catalogue.size());
        return parts.entries + parts.catalogue
               + Zip64End(parts.count, quint64(parts.catalogue.size()), quint64(parts.entries.size()))
               + Zip64Locator(end64) + EndRecord(0xffff, 0xffffffffu, 0xffffffffu);
    }

    // Archives that hold two catalogues, shown (the one a careless reader
    // takes) and hidden (the one unzip takes):
    // - a second end record after the first, its comment running past the
    //   end of the file, while the first one's comment ends exactly there;
    static QByteArray WithSecondEndRecord(const TestZip &shown, const TestZip &hidden)
    {
        const Parts a = shown.Build();
        const Parts b = hidden.Build(quint64(a.entries.size()));
        const quint64 entries = quint64(a.entries.size() + b.entries.size());
        const QByteArray last = b.catalogue
                                + EndRecord(b.count, quint64(b.catalogue.size()),
                                            entries + quint64(a.catalogue.size()) + 22, 100);
        return a.entries + b.entries + a.catalogue
               + EndRecord(a.count, quint64(a.catalogue.size()), entries, quint16(last.size())) + last;
    }
    // - bytes before the archive that its offsets do not count, holding at
    //   the declared offset a catalogue of as many entries (hidden's entries
    //   and catalogue must be the larger);
    static QByteArray BehindDecoy(const TestZip &shown, const TestZip &hidden)
    {
        const Parts real = hidden.Build();
        const Parts decoy = shown.Build();
        QByteArray prefix = decoy.entries;
        prefix.append(QByteArray(real.entries.size() - prefix.size(), '\0'));
        prefix += decoy.catalogue;
        prefix.append(QByteArray(real.catalogue.size() - decoy.catalogue.size(), '\0'));
        return prefix + real.entries + real.catalogue
               + EndRecord(real.count, quint64(real.catalogue.size()), quint64(real.entries.size()));
    }
    // - a Zip64 end record and locator for hidden before an ordinary end
    //   record whose fields (none of them full) give shown.
    static QByteArray WithLocatorBeforeOrdinaryRecord(const TestZip &shown, const TestZip &hidden)
    {
        const Parts a = shown.Build();
        const Parts b = hidden.Build(quint64(a.entries.size()));
        const quint64 entries = quint64(a.entries.size() + b.entries.size());
        const quint64 hiddenAt = entries + quint64(a.catalogue.size());
        return a.entries + b.entries + a.catalogue + b.catalogue
               + Zip64End(b.count, quint64(b.catalogue.size()), hiddenAt)
               + Zip64Locator(hiddenAt + quint64(b.catalogue.size()))
               + EndRecord(a.count, quint64(a.catalogue.size()), entries);
    }

    bool Write(const QString &path) const { return WriteBytes(path, Bytes()); }
    static bool WriteBytes(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

private:
    // Names beyond ASCII are marked as UTF-8.
    static Entry named(const QString &name, const QByteArray &data, quint32 mode)
    {
        Entry entry;
        entry.name = name.toUtf8();
        entry.data = data;
        entry.mode = mode;
        const bool ascii = std::all_of(entry.name.begin(), entry.name.end(), [](char c) { return quint8(c) < 0x80; });
        entry.flags = ascii ? 0 : 0x0800;
        return entry;
    }

    // Raw deflate: qCompress's zlib stream without its length prefix, header
    // and checksum.
    static QByteArray deflated(const QByteArray &data)
    {
        const QByteArray zlib = qCompress(data, 9);
        return zlib.mid(6, zlib.size() - 10);
    }

    static void put16(QByteArray &out, quint16 v) { out += char(v & 0xff); out += char(v >> 8); }
    static void put32(QByteArray &out, quint32 v) { put16(out, quint16(v & 0xffff)); put16(out, quint16(v >> 16)); }
    static void put64(QByteArray &out, quint64 v) { put32(out, quint32(v)); put32(out, quint32(v >> 32)); }
    // By a table of the 256 bytes' remainders: entries of a hundred MiB
    // take a moment, not seconds.
    static quint32 crc32(const QByteArray &data)
    {
        static const auto table = [] {
            std::array<quint32, 256> remainders{};
            for (quint32 byte = 0; byte < 256; ++byte) {
                quint32 crc = byte;
                for (int k = 0; k < 8; ++k)
                    crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
                remainders[byte] = crc;
            }
            return remainders;
        }();
        quint32 crc = 0xffffffffu;
        for (const char byte : data)
            crc = (crc >> 8) ^ table[(crc ^ quint8(byte)) & 0xffu];
        return ~crc;
    }

    QList<Entry> mEntries;
};
