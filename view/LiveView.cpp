// SPDX-License-Identifier: Apache-2.0
#include "LiveView.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "SnapshotTap.h"
#include "ViewPage.h"
#include "ViewServer.h"

namespace vorn_view {
namespace {

// The page is refreshed this often; a snapshot covers at most this much of the data.
constexpr std::chrono::milliseconds kRefresh{200};
// The longest the end waits for the viewers to take the last message.
constexpr std::chrono::seconds kLastMessageTime{1};

}  // namespace

class LiveView::Impl {
public:
    Impl(RunDescription run, const SnapshotPlan& plan)
        : run_(std::move(run)),
          plan_(plan),
          tap_(plan.Frames() * run_.layout.FrameBytes(), run_.layout.FrameBytes()),
          timer_(io_) {}

    ~Impl() {
        if (!thread_.joinable()) return;
        boost::asio::post(io_, [this] { End(); });
        // The thread's work ends once every viewer has taken the last message and closed; one that
        // does not take it is cut off.
        if (ran_.wait_for(kLastMessageTime) == std::future_status::timeout) io_.stop();
        thread_.join();
    }

    bool Listen(const std::string& address, int port, std::string& error) {
        server_ = ViewServer::Listen(io_, address, port, std::string(ViewPage()), error);
        if (!server_) return false;
        url_ = "http://" + (address.find(':') != std::string::npos ? "[" + address + "]" : address) + ":" +
               std::to_string(server_->Port()) + "/";
        Tick();
        std::promise<void> ran;
        ran_ = ran.get_future();
        thread_ = std::thread([this, ran = std::move(ran)]() mutable {
            io_.run();
            ran.set_value();
        });
        return true;
    }

    const std::string& Url() const { return url_; }
    std::string WhoCanReach() const { return server_->WhoCanReach(); }
    SnapshotTap& Tap() { return tap_; }

    void Report(const RunProgress& progress) {
        const std::lock_guard<std::mutex> lock(progressMutex_);
        progress_ = progress;
    }

private:
    RunProgress Progress() {
        const std::lock_guard<std::mutex> lock(progressMutex_);
        return progress_;
    }

    // The spectra of the snapshot the writer has filled since the last one, if it has.
    void Analyse() {
        if (const unsigned char* snapshot = tap_.Full()) {
            spectra_ = AnalyseSnapshot(snapshot, plan_, run_.layout);
            tap_.Rearm();
        }
    }

    void Tick() {
        Analyse();
        Publish(Progress());
        timer_.expires_after(kRefresh);
        timer_.async_wait([this](const boost::system::error_code& error) {
            if (!error && !ended_) Tick();
        });
    }

    void Publish(const RunProgress& progress) {
        server_->Broadcast(
            std::make_shared<const std::string>(ViewMessage(run_, progress, spectra_, plan_, ++sequence_)));
    }

    void End() {
        ended_ = true;
        // A run shorter than a refresh (a short one from a fast card) still shows what it recorded.
        Analyse();
        RunProgress last = Progress();
        last.ended = true;
        Publish(last);
        server_->Close();
        timer_.cancel();
    }

    const RunDescription run_;
    const SnapshotPlan plan_;
    SnapshotTap tap_;
    boost::asio::io_context io_;
    boost::asio::steady_timer timer_;
    std::unique_ptr<ViewServer> server_;
    std::string url_;
    std::mutex progressMutex_;
    RunProgress progress_;
    // The view thread's own.
    std::vector<ChannelSpectrum> spectra_;
    std::uint64_t sequence_ = 0;
    bool ended_ = false;
    std::future<void> ran_;  // ready once the thread's io_context has run out of work
    std::thread thread_;
};

std::unique_ptr<LiveView> LiveView::Start(const std::string& address, int port, const RunDescription& run,
                                          std::string& error) {
    const SnapshotPlan plan =
        PlanSnapshot(run.layout.OutputRate(), std::chrono::duration<double>(kRefresh).count());
    auto impl = std::make_unique<Impl>(run, plan);
    if (!impl->Listen(address, port, error)) return nullptr;
    return std::unique_ptr<LiveView>(new LiveView(std::move(impl)));
}

LiveView::LiveView(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

LiveView::~LiveView() = default;

std::string LiveView::Url() const { return impl_->Url(); }

std::string LiveView::WhoCanReach() const { return impl_->WhoCanReach(); }

void LiveView::Offer(const unsigned char* data, std::size_t size) { impl_->Tap().Offer(data, size); }

void LiveView::Restart() { impl_->Tap().Restart(); }

void LiveView::Report(const RunProgress& progress) { impl_->Report(progress); }

}  // namespace vorn_view
