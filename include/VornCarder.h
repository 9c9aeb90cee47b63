// SPDX-License-Identifier: Apache-2.0
// VornCarder: plug-in library that drives one digitizer card through the
// vendor driver RMidDriver. A host loads this library, obtains the card object
// from CreateCarder() and uses it only through CardInterface; it never calls
// the driver itself.
//
// Call order:
//   CreateCarder -> OpenCard -> SetPara -> Start
//   then Stop, SetPara and Start again as often as the host likes,
//   and DistoryCarder at the end (it stops the card first).
// An operation called before OpenCard passes a null device handle to the
// driver (the simulated card refuses it: SetPara answers 1, Start and Stop
// false).
//
// Results: operations that answer int give 0 for success and nonzero for
// failure; those that answer bool give true for success. Nothing is thrown
// across the library's boundary.
//
// Console: every SetPara prints a ten-line summary of its settings on the
// host's standard output (labels in GBK, code page 936), and every message of
// the driver appears there as one line, unchanged. Each line is written whole
// and flushed, so lines from several threads never split or join.
//
// Threading:
// - The host makes its calls (CreateCarder, DistoryCarder and the card's
//   operations) from one thread at a time: the library takes no lock.
// - The host's DataCallback runs on the driver's threads, possibly several at
//   once and with blocks out of order; it is one indirect call, with no lock,
//   copy or allocation on the way.
// - Once DistoryCarder() (or the host's delete of the process-wide instance)
//   has returned, the callback is neither running nor called again, even if
//   the driver goes on delivering after its stop. DistoryCarder may be called
//   from inside the callback, and by the host and its callbacks at once: the
//   instance is deleted once.
#ifndef VORNCARDER_H
#define VORNCARDER_H

#include <atomic>
#include <string>

#if defined(_WIN32)
#if defined(VORNCARDER_BUILDING)
#define VORNCARDER_API __declspec(dllexport)
#else
#define VORNCARDER_API __declspec(dllimport)
#endif
#else
#define VORNCARDER_API __attribute__((visibility("default")))
#endif

namespace vorn_detail {
struct CarderAccess;
}

// Receives one block of acquired data, on a driver thread.
// \param block the driver's number of the block (the simulated card counts
//              from 0 in each acquisition and skips the number of a block it
//              lost)
// \param data  the block's bytes, valid only during the call: copy what is kept
// \param size  the number of bytes at data; the library registers blocks of at
//              most 0xC00000 bytes (12 MiB) with the driver
// The three values are the driver's, passed on unchanged. Return quickly: a
// driver that waits for the host loses blocks when the host falls behind.
typedef void (*DataCallback)(int block, const unsigned char* data, int size);

// The card as the host sees it. The host needs only this interface; the object
// behind it comes from CreateCarder().
class CardInterface {
public:
    // Connects to the driver and opens the card.
    // Installs the driver on every call (service "127.0.0.1", port 9090,
    // timeout 1000 ms, the driver's messages going to standard output) and
    // creates the device, type 0x7029 index 0, once: a device already held is
    // kept, a second call does not create another.
    // \return 0 when a device is held, 1 when the driver gave none (its
    //         message on standard output says why)
    virtual int OpenCard() = 0;

    // Passes the settings of the next acquisition to the driver, in one
    // parameter block; the acquisition starts with Start(). Nothing of an
    // earlier call carries over except the stored callback. No argument is
    // checked here: values outside those below reach the driver, which is
    // where a refusal comes from.
    // \param clockSource   0 internal clock, 1 external clock, 2 external
    //                      reference; other values reach the driver unchanged
    // \param triggerSource 0 internal trigger, any other value external
    // \param ddcFreq       frequency of the digital down-converter, Hz
    // \param sampleRate    sample clock, samples per second
    // \param ddcFactor     decimation of the down-converter; 0 acquires raw
    //                      samples, any other value the down-converter's I/Q
    //                      output
    // \param channelCount  enables channels 0 to channelCount-1 (none for 0 or
    //                      less, all 32 for 32 or more). With a callback, 3
    //                      becomes 4: a stream carries an even group of
    //                      channels, and the summary shows 4.
    // \param captureLength seconds of data to acquire; 0 acquires until Stop()
    // \param fileName      the data file, any bytes. The summary shows it
    //                      whole; the driver gets it as its path with every
    //                      ".dat" removed: each occurrence anywhere (exact
    //                      bytes), again and again, so that one formed by a
    //                      removal goes too ("a.dat.dat" and "a..datdat" give
    //                      "a", "a.data" gives "aa", "A.DAT" stays). A name
    //                      with a NUL byte is not passed on: the answer is 1.
    // \param dataCallback  receives the data (see DataCallback) and replaces
    //                      the stored callback. Null: the driver records to its
    //                      own file from the path and no data function is
    //                      registered; a callback stored by an earlier call
    //                      stays stored (see Start()).
    // \return 0 when the driver accepted the block, 1 when it refused it (or
    //         the name held a NUL byte, or memory ran out). The summary is
    //         printed before the driver sees anything, and the callback is
    //         stored and the data function registered whatever the answer.
    virtual int SetPara(int clockSource, int triggerSource, double ddcFreq, double sampleRate, int ddcFactor,
                        int channelCount, int captureLength, const std::string& fileName,
                        DataCallback dataCallback) = 0;

    // Starts an acquisition with the settings the driver last accepted.
    // Calls Stop() first, through this interface, so a running acquisition
    // ends before the next one begins. The driver's start flag says whether a
    // callback is stored (from any earlier SetPara, not only the last); whether
    // the card streams or records follows the last SetPara.
    // \return the driver's answer: true when acquiring
    virtual bool Start() = 0;

    // Stops the acquisition; harmless when nothing runs. The driver may still
    // deliver a few blocks after it has returned: only DistoryCarder() ends
    // the callback for good.
    // \return the driver's answer: true when stopped
    virtual bool Stop() = 0;

    // Does nothing; the device stays open until the process ends.
    // \return 0, always
    virtual int CloseCard() = 0;

    // Data loss is not reported here; a host finds lost blocks as gaps in the
    // callback's block numbers.
    // \return 0, always
    virtual unsigned int IsMissData() = 0;

    virtual ~CardInterface() {}
};

// The one implementation of CardInterface. A host uses the instance from
// CreateCarder(); it may also construct, copy and delete objects of its own,
// but data are forwarded only to the instance from CreateCarder().
class VORNCARDER_API CVornCarder : public CardInterface {
public:
    // Every field zero, null or false: no device, no callback.
    CVornCarder();
    // Copies every field: the copy shares the device and the stored callback.
    CVornCarder(const CVornCarder& other);
    CVornCarder& operator=(const CVornCarder& other);
    // Stops the card's acquisition (shared with every copy) without releasing
    // the device. Deleting the process-wide instance unpublishes it first and
    // returns once no callback runs, as DistoryCarder() does.
    ~CVornCarder() override;

    int OpenCard() override;
    int SetPara(int clockSource, int triggerSource, double ddcFreq, double sampleRate, int ddcFactor,
                int channelCount, int captureLength, const std::string& fileName,
                DataCallback dataCallback) override;
    bool Start() override;
    bool Stop() override;
    int CloseCard() override;
    unsigned int IsMissData() override;

private:
    friend struct vorn_detail::CarderAccess;

    // The fields and their order are fixed: hosts are built against this
    // layout (2088 bytes on x86-64; sizeof, inline copies and the exported
    // copy operations depend on it), so none is added, removed or moved.

    // The last non-null callback given to SetPara. Read by driver threads
    // while the host's thread may store a new one; the layout is that of a
    // plain function pointer.
    std::atomic<DataCallback> m_dataCallback;
    // The driver's device handle from OpenCard; null until then. Never released.
    void* m_device;
    // Zeroed at construction and copied with the object; nothing reads them.
    // They hold their place in the layout above.
    unsigned char m_buffer[2048];
    unsigned long long m_reserved;
    // True after Stop() and in the destructor, false after Start(); nothing
    // reads it. Kept for the layout, like the two above.
    bool m_stopped;
};

// The process-wide card object: made on the first call (again after
// DistoryCarder), the same pointer on every later one. There is no count of
// users: one DistoryCarder ends it for all.
// \return the instance, or null when memory ran out
extern "C" VORNCARDER_API CardInterface* CreateCarder();

// Stops acquisition and deletes the process-wide card object; does nothing
// when there is none. Returns once no callback runs (leaving out the calling
// thread's own, when called from inside the callback), and none runs
// afterwards. The device and the driver connection are not released.
extern "C" VORNCARDER_API void DistoryCarder();

#endif
