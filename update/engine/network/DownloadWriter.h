#pragma once

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace Ruvo {

// Writes the blocks of a download into an open file and computes their MD5,
// so that the thread that receives them only hands them over. Writing and
// hashing run on two threads of their own, each taking the blocks in order,
// so a block costs the slower of the two, not their sum. The blocks waiting
// are bounded: Append waits while more than MaxQueued bytes wait for a slow
// disk. The first write error stops both; Failed() then reports it.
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
    enum class Task { Write, Hash };
    void Run(Task task);
    QString WriteBlock(const QByteArray &block);
    void ReleaseDoneBlocks();

    const int mFd;
    EVP_MD_CTX *mDigest = nullptr;
    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    // Blocks are removed from the front once both threads are past them;
    // an element keeps its address while others are added or removed.
    std::deque<QByteArray> mQueue;
    std::size_t mNextToWrite = 0; // index into mQueue
    std::size_t mNextToHash = 0;  // index into mQueue
    std::deque<QByteArray> mSpare;
    qsizetype mQueued = 0;
    int mRunning = 2;
    bool mStopping = false;
    bool mFinishing = false;
    QString mError;
    QByteArray mResult;
    std::thread mWriter;
    std::thread mHasher;
};

} // namespace Ruvo
