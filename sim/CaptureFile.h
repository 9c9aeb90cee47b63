// The file a capture in mode 1 records to, written with large buffered writes.
#ifndef RMID_SIM_CAPTUREFILE_H
#define RMID_SIM_CAPTUREFILE_H

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace rmidsim {

class CaptureFile {
public:
    // Creates (or truncates) `name`; null with `error` set when it cannot be opened.
    static std::unique_ptr<CaptureFile> Create(const std::string& name, std::string& error);
    ~CaptureFile();
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;

    // False with `error` set when the bytes could not all be written.
    bool Write(const unsigned char* data, std::size_t bytes, std::string& error);
    // Flushes and closes; false with `error` set when the last bytes did not reach the file.
    bool Close(std::string& error);
    const std::string& Name() const { return name_; }

private:
    CaptureFile(std::FILE* file, std::string name);
    std::FILE* file_;
    std::string name_;
    std::unique_ptr<char[]> buffer_;
};

}  // namespace rmidsim

#endif
