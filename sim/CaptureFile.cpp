#include "CaptureFile.h"

#include <cerrno>
#include <system_error>

namespace rmidsim {
namespace {
constexpr std::size_t kWriteBufferBytes = 4u << 20;

std::string LastError() { return std::generic_category().message(errno); }
}  // namespace

std::unique_ptr<CaptureFile> CaptureFile::Create(const std::string& name, std::string& error) {
    std::FILE* file = std::fopen(name.c_str(), "wb");
    if (file == nullptr) {
        error = LastError();
        return nullptr;
    }
    return std::unique_ptr<CaptureFile>(new CaptureFile(file, name));
}

CaptureFile::CaptureFile(std::FILE* file, std::string name)
    : file_(file), name_(std::move(name)), buffer_(new char[kWriteBufferBytes]) {
    std::setvbuf(file_, buffer_.get(), _IOFBF, kWriteBufferBytes);
}

CaptureFile::~CaptureFile() {
    if (file_ != nullptr) std::fclose(file_);
}

bool CaptureFile::Write(const unsigned char* data, std::size_t bytes, std::string& error) {
    if (std::fwrite(data, 1, bytes, file_) == bytes) return true;
    error = LastError();
    return false;
}

bool CaptureFile::Close(std::string& error) {
    if (file_ == nullptr) return true;
    const bool flushed = std::fflush(file_) == 0;
    if (!flushed) error = LastError();
    const bool closed = std::fclose(file_) == 0;
    if (flushed && !closed) error = LastError();
    file_ = nullptr;
    return flushed && closed;
}

}  // namespace rmidsim
