/*
 * Writes downloaded blocks to a file descriptor on its own thread while hashing them, so the
 * caller does not wait on each disk write. Append queues a block, and it waits while more than
 * MaxQueued bytes are pending. The worker writes blocks in order, adds them to the digest, and
 * keeps up to four emptied buffers that TakeSpare hands back for reuse. Finish waits until the
 * queue is drained and returns the hex digest. The destructor stops the thread, dropping unwritten
 * blocks if Finish was not called. After a write error the queue is dropped and Append ignores new
 * blocks.
 */
#include "update/engine/DownloadWriter.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace Ruvo {

DownloadWriter::DownloadWriter(int fd) : mFd(fd), mThread([this] { Run(); })
{
}

DownloadWriter::~DownloadWriter()
{
    {
        std::lock_guard lock(mMutex);
        mStopping = true;
    }
    mChanged.notify_all();
    mThread.join();
}

void DownloadWriter::Append(QByteArray block)
{
    if (block.isEmpty())
        return;
    std::unique_lock lock(mMutex);
    // The wait admits a block while the total is at or below MaxQueued, so the pending bytes can
    // exceed the limit by up to one block.
    mChanged.wait(lock, [this] { return mQueued <= MaxQueued || !mError.isEmpty(); });
    if (!mError.isEmpty())
        return;
    mQueued += block.size();
    mQueue.push_back(std::move(block));
    lock.unlock();
    mChanged.notify_all();
}

QByteArray DownloadWriter::TakeSpare()
{
    std::lock_guard lock(mMutex);
    if (mSpare.empty())
        return {};
    QByteArray spare = std::move(mSpare.front());
    mSpare.pop_front();
    return spare;
}

bool DownloadWriter::Failed() const
{
    std::lock_guard lock(mMutex);
    return !mError.isEmpty();
}

QString DownloadWriter::Error() const
{
    std::lock_guard lock(mMutex);
    return mError;
}

bool DownloadWriter::Finish(QString *digest)
{
    std::unique_lock lock(mMutex);
    mFinishing = true;
    mChanged.notify_all();
    mChanged.wait(lock, [this] { return mDone; });
    if (!mError.isEmpty())
        return false;
    if (digest)
        *digest = QString::fromLatin1(mDigest.result().toHex());
    return true;
}

void DownloadWriter::Run()
{
    std::unique_lock lock(mMutex);
    for (;;) {
        // Stopping wins over pending blocks; finishing ends the loop only once the queue is empty.
        mChanged.wait(lock, [this] { return mStopping || mFinishing || !mQueue.empty(); });
        if (mStopping)
            break;
        if (mQueue.empty()) {
            if (mFinishing)
                break;
            continue;
        }
        QByteArray block = std::move(mQueue.front());
        mQueue.pop_front();
        // The lock is released during hashing and writing so that Append and TakeSpare can proceed
        // meanwhile.
        lock.unlock();

        mDigest.addData(block);
        const char *data = block.constData();
        qsizetype left = block.size();
        QString failure;
        while (left > 0) {
            const ssize_t written = ::write(mFd, data, size_t(left));
            if (written < 0 && errno == EINTR)
                continue;
            // A zero-byte write sets no errno, so it is reported as ENOSPC.
            if (written <= 0) {
                failure = QString::fromLocal8Bit(std::strerror(written < 0 ? errno : ENOSPC));
                break;
            }
            data += written;
            left -= written;
        }

        lock.lock();
        mQueued -= block.size();
        if (mSpare.size() < 4) {
            block.resize(0); // keeps its memory
            mSpare.push_back(std::move(block));
        }
        if (!failure.isEmpty()) {
            mError = failure;
            mQueue.clear();
            mQueued = 0;
            mChanged.notify_all();
            break;
        }
        mChanged.notify_all();
    }
    // mDone is set on every exit, including error and stop, so a Finish waiting on it always wakes
    // once the loop ends.
    mDone = true;
    mChanged.notify_all();
}

} // namespace Ruvo
