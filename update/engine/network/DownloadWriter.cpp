/*
 * Two threads share one queue of appended blocks: one writes them to the descriptor and the other
 * feeds them to an MD5 digest. A block leaves the queue only after both threads have passed it,
 * and up to four emptied blocks are kept for TakeSpare to hand back. Append waits while the queue
 * is too full. Finish waits for both threads to end and returns the hex digest. The destructor
 * stops both threads, whether or not the queue has been written out.
 */
#include "update/engine/network/DownloadWriter.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace Ruvo {

DownloadWriter::DownloadWriter(int fd) : mFd(fd), mDigest(EVP_MD_CTX_new())
{
    // When MD5 cannot start, the error is set before either thread runs. Both threads then leave
    // at once, Append queues nothing and Finish returns false.
    if (!mDigest || EVP_DigestInit_ex(mDigest, EVP_md5(), nullptr) != 1) {
        EVP_MD_CTX_free(mDigest);
        mDigest = nullptr;
        mError = QStringLiteral("The MD5 digest is not available.");
    }
    mWriter = std::thread([this] { Run(Task::Write); });
    mHasher = std::thread([this] { Run(Task::Hash); });
}

DownloadWriter::~DownloadWriter()
{
    {
        std::lock_guard lock(mMutex);
        mStopping = true;
    }
    mChanged.notify_all();
    mWriter.join();
    mHasher.join();
    EVP_MD_CTX_free(mDigest);
}

void DownloadWriter::Append(QByteArray block)
{
    if (block.isEmpty())
        return;
    std::unique_lock lock(mMutex);
    // A block is taken whenever at most MaxQueued bytes are waiting, so the total can go past
    // MaxQueued by up to one block.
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
    // A thread ends once it reaches the end of the queue after mFinishing is set, or as soon as an
    // error is set.
    mChanged.wait(lock, [this] { return mRunning == 0; });
    if (!mError.isEmpty())
        return false;
    if (digest)
        *digest = QString::fromLatin1(mResult.toHex());
    return true;
}

QString DownloadWriter::WriteBlock(const QByteArray &block)
{
    const char *data = block.constData();
    qsizetype left = block.size();
    while (left > 0) {
        const ssize_t written = ::write(mFd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        // A write that returns 0 bytes is reported as ENOSPC, so the loop never spins on it.
        if (written <= 0)
            return QString::fromLocal8Bit(std::strerror(written < 0 ? errno : ENOSPC));
        data += written;
        left -= written;
    }
    return {};
}

void DownloadWriter::ReleaseDoneBlocks()
{
    bool released = false;
    // Both counters are positions counted from the front, so dropping the front block lowers both
    // by one. For example, with the writer at 3 and the hasher at 1, one block goes and they
    // become 2 and 0.
    while (mNextToWrite > 0 && mNextToHash > 0) {
        QByteArray block = std::move(mQueue.front());
        mQueue.pop_front();
        --mNextToWrite;
        --mNextToHash;
        mQueued -= block.size();
        if (mSpare.size() < 4) {
            block.resize(0); // keeps its memory
            mSpare.push_back(std::move(block));
        }
        released = true;
    }
    if (released)
        mChanged.notify_all();
}

void DownloadWriter::Run(Task task)
{
    std::size_t &next = task == Task::Write ? mNextToWrite : mNextToHash;
    std::unique_lock lock(mMutex);
    for (;;) {
        mChanged.wait(lock, [&] {
            return mStopping || mFinishing || !mError.isEmpty() || next < mQueue.size();
        });
        // Stopping leaves blocks that are still queued unwritten.
        if (mStopping || !mError.isEmpty())
            break;
        if (next == mQueue.size()) {
            if (mFinishing)
                break;
            continue;
        }
        // The element stays where it is until both threads are past it.
        const QByteArray &block = mQueue[next];
        // The lock is released for the slow write or hash, so Append and the other thread can go
        // on meanwhile.
        lock.unlock();

        QString failure;
        if (task == Task::Write)
            failure = WriteBlock(block);
        else
            EVP_DigestUpdate(mDigest, block.constData(), size_t(block.size()));

        lock.lock();
        ++next;
        if (!failure.isEmpty()) {
            if (mError.isEmpty())
                mError = failure;
            mChanged.notify_all();
            break;
        }
        ReleaseDoneBlocks();
    }
    // The digest is finished only when the hasher ended without an error or a stop.
    if (task == Task::Hash && mError.isEmpty() && !mStopping) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(mDigest, digest, &length) == 1)
            mResult = QByteArray(reinterpret_cast<const char *>(digest), int(length));
        else
            mError = QStringLiteral("The MD5 digest could not be computed.");
    }
    // Only the last thread to leave clears the queue.
    if (--mRunning == 0) {
        // Nothing reads the blocks any more: a failed download holds none.
        mQueue.clear();
        mNextToWrite = mNextToHash = 0;
        mQueued = 0;
    }
    mChanged.notify_all();
}

} // namespace Ruvo
