// SPDX-License-Identifier: Apache-2.0
// The plug-in as this module hosts it: loaded with dlopen (by default its SONAME, which the
// module's run path finds), driven only through CreateCarder, CardInterface and DistoryCarder.
//
// The plug-in keeps one card object per process. A CardHost makes it on first use (CreateCarder,
// OpenCard) and gives it back with DistoryCarder, after which no data callback runs. The two calls that
// print run with standard output captured, and their lines go to SoapySDR's logger in UTF-8
// (ConsoleLines): OpenCard, whose driver messages the plug-in prints, and SetPara, which prints its
// summary (in GBK) and the driver's messages about it. The plug-in prints them without the driver's
// level, so the call's answer decides: the lines of a call that succeeded are debug lines, those of a
// call that failed are its reasons (errors, and the text of the exception). Every other call leaves
// standard output alone, so the driver's messages during Start, Stop and the deliveries reach the
// host's standard output as the plug-in prints them.
#ifndef VORN_SOAPY_CARD_HOST_H
#define VORN_SOAPY_CARD_HOST_H

#include <string>

#include "VornCarder.h"

namespace vorn_soapy {

constexpr const char* kDefaultPlugin = "libVornCarder.so.1";

// The card's settings for one acquisition, in the plug-in's numbering.
struct Acquisition {
    int clockSource = 0;    // 0 internal, 1 external, 2 reference
    int triggerSource = 0;  // 0 internal, 1 external
    double ddcFrequency = 0;
    double sampleRate = 0;
    int decimation = 0;
    int channelCount = 0;
};

class CardHost {
public:
    // Loads the plug-in; std::runtime_error with the loader's reason when it cannot.
    explicit CardHost(const std::string& library);
    ~CardHost();
    CardHost(const CardHost&) = delete;
    CardHost& operator=(const CardHost&) = delete;

    // Makes and opens the card when there is none; std::runtime_error with the driver's reason (every
    // line OpenCard printed) when it does not answer. Those lines are logged at debug level, or as errors
    // when the card does not answer; quietly (a search of every driver) at debug level in either case.
    void Open();
    void OpenQuietly();
    // SetPara with the data callback and a capture length of 0 (until stopped), then Start;
    // std::runtime_error when the card refuses either: with every line SetPara printed as the reason,
    // or saying that Start's reason is on standard output, which Start leaves alone.
    void Start(const Acquisition& acquisition, DataCallback callback);
    // Stop. The driver may still deliver after it returns (driver/RMidDriver.h): the stream's drain
    // (RxStream::SetDelivering) keeps such blocks from its ring.
    void Stop();
    // DistoryCarder: afterwards no callback runs. The next Open makes a new card object.
    void Release();

    const std::string& Library() const { return library_; }

private:
    void OpenCard(bool quiet);

    std::string library_;
    CardInterface* (*create_)() = nullptr;
    void (*destroy_)() = nullptr;
    CardInterface* card_ = nullptr;
};

}  // namespace vorn_soapy

#endif
