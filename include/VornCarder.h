// VornCarder: plug-in library that drives one digitizer card through the
// vendor driver RMidDriver. A host loads this library, obtains the card object
// from CreateCarder() and uses it only through CardInterface.
//
// Threading: the host makes its calls from one thread at a time. The host's
// DataCallback runs on the driver's threads; once DistoryCarder() (or deleting
// the process-wide instance) has returned, the callback is neither running nor
// called again.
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

// Receives acquired data on a driver thread: block number, bytes, byte count.
typedef void (*DataCallback)(int, const unsigned char*, int);

// The card as the host sees it. Ints answer 0 for success, bools true.
class CardInterface {
public:
    virtual int OpenCard() = 0;
    virtual int SetPara(int clockSource, int triggerSource, double ddcFreq, double sampleRate, int ddcFactor,
                        int channelCount, int captureLength, const std::string& fileName,
                        DataCallback dataCallback) = 0;
    virtual bool Start() = 0;
    virtual bool Stop() = 0;
    virtual int CloseCard() = 0;
    virtual unsigned int IsMissData() = 0;
    virtual ~CardInterface() {}
};

class VORNCARDER_API CVornCarder : public CardInterface {
public:
    CVornCarder();
    CVornCarder(const CVornCarder& other);
    CVornCarder& operator=(const CVornCarder& other);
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

    // Read by driver threads while the host's thread may store a new one.
    std::atomic<DataCallback> m_dataCallback;
    void* m_device;
    unsigned char m_buffer[2048];
    unsigned long long m_reserved;
    bool m_stopped;
};

// The process-wide card object, made on first call.
extern "C" VORNCARDER_API CardInterface* CreateCarder();
// Stops acquisition and deletes the process-wide card object.
extern "C" VORNCARDER_API void DistoryCarder();

#endif
