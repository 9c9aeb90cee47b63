// SPDX-License-Identifier: Apache-2.0
// The card object's life and its operations other than the set-up.
#include <cstring>

#include "Console.h"
#include "Instance.h"
#include "RMidDriver.h"
#include "VornCarder.h"

// Opens, starts and stops one acquisition card through the RMid driver, and copies the object that
// holds it. OpenCard obtains the device handle that Start and Stop then pass to the driver. The
// stored callback is read at Start, and m_stopped follows whether a run is wanted.
static_assert(sizeof(std::atomic<DataCallback>) == sizeof(DataCallback) &&
                  std::atomic<DataCallback>::is_always_lock_free,
              "the stored callback keeps the layout of a plain function pointer");
#if defined(__x86_64__) || defined(_M_X64)
static_assert(sizeof(CVornCarder) == 2088, "the host relies on the card object's layout");
#endif

namespace {
constexpr const char* kServiceAddress = "127.0.0.1";
constexpr int kServicePort = 9090;
constexpr int kServiceTimeout = 1000;
constexpr int kDeviceType = 0x7029;
constexpr int kDeviceIndex = 0;
}  // namespace

CVornCarder::CVornCarder()
    : m_dataCallback(nullptr), m_device(nullptr), m_buffer{}, m_reserved(0), m_stopped(false) {}

// The atomic callback cannot be copied implicitly, hence the explicit load. The device handle is
// shared, so stopping through either object stops the same device.
CVornCarder::CVornCarder(const CVornCarder& other)
    : m_dataCallback(other.m_dataCallback.load()),
      m_device(other.m_device),
      m_reserved(other.m_reserved),
      m_stopped(other.m_stopped) {
    std::memcpy(m_buffer, other.m_buffer, sizeof m_buffer);
}

CVornCarder& CVornCarder::operator=(const CVornCarder& other) {
    m_dataCallback.store(other.m_dataCallback.load());
    m_device = other.m_device;
    // Self-assignment makes source and target overlap, which memcpy does not allow.
    std::memmove(m_buffer, other.m_buffer, sizeof m_buffer);
    m_reserved = other.m_reserved;
    m_stopped = other.m_stopped;
    return *this;
}

CVornCarder::~CVornCarder() {
    m_stopped = true;
    RMidStopADCard(m_device);
    vorn::RetireInstance(this);
}

int CVornCarder::OpenCard() {
    RMidInstallDriver(kServiceAddress, kServicePort, kServiceTimeout, vorn::OnDriverLog);
    // A repeated call keeps the handle it has; after a failed creation the next call tries again.
    if (m_device == nullptr) m_device = RMidCreateDevice(kDeviceType, kDeviceIndex);
    return m_device != nullptr ? 0 : 1;
}

bool CVornCarder::Start() {
    Stop();
    // Must follow Stop, which sets the flag.
    m_stopped = false;
    // Before the driver starts: the first blocks may come before it returns.
    vorn::OpenForwarding(this);
    // Decided once per start: 1 with no callback stored, otherwise 0.
    const int withoutCallback = m_dataCallback.load() == nullptr ? 1 : 0;
    return RMidStartADCard(m_device, withoutCallback);
}

bool CVornCarder::Stop() {
    m_stopped = true;
    return RMidStopADCard(m_device);
}

// Leaves m_device set, so a later OpenCard reuses it.
int CVornCarder::CloseCard() { return 0; }

unsigned int CVornCarder::IsMissData() { return 0; }
