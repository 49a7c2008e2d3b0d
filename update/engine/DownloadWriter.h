#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace Ruvo {

// Writes the blocks of a download into an open file and computes their MD5
// on a thread of its own, so that the thread that receives them only hands
// them over. The blocks waiting are bounded: Append waits while more than
// MaxQueued bytes wait for a slow disk. The first write error stops the
// writing; Failed() then reports it.
class DownloadWriter
{
public:
    static constexpr qsizetype MaxQueued = 4 * 1024 * 1024;

    // fd: a file descriptor open for writing, owned by the caller, which
    // must outlive the writer.
    explicit DownloadWriter(int fd);
    // Stops after the block being written; the blocks still waiting are dropped.
    ~DownloadWriter();
    DownloadWriter(const DownloadWriter &) = delete;
    DownloadWriter &operator=(const DownloadWriter &) = delete;

    void Append(QByteArray block);
    // An empty buffer that held a written block (its memory kept for the
    // next one), or an empty array when none is free.
    QByteArray TakeSpare();
    // True once a write failed; Error() says why.
    bool Failed() const;
    QString Error() const;
    // Waits until every block is written; returns false on a write error.
    // digest receives the MD5 of everything appended (lower-case hex).
    bool Finish(QString *digest);

private:
    void Run();

    const int mFd;
    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    std::deque<QByteArray> mQueue;
    std::deque<QByteArray> mSpare;
    qsizetype mQueued = 0;
    bool mStopping = false;
    bool mFinishing = false;
    bool mDone = false;
    QString mError;
    QCryptographicHash mDigest{QCryptographicHash::Md5};
    std::thread mThread;
};

} // namespace Ruvo
