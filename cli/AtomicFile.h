// SPDX-License-Identifier: Apache-2.0
// Replacing a small file's text whole, as a tool does with a file that readers may open at any time
// (vorn-acquire's SigMF description, rewritten as the run goes on).
//
// The text goes to a temporary file beside the path, which is then renamed to the path, so that the
// path always holds either the old or the whole new text; the text and the rename are on the disk when it
// returns (the file, then its directory, flushed). The temporary file is created new under a
// random name (".<name>.<random>.tmp", with at most 64 bytes of the name kept), never through a file
// or a link that was there; a failure leaves no temporary file behind.
#ifndef VORN_CLI_ATOMIC_FILE_H
#define VORN_CLI_ATOMIC_FILE_H

#include <string>

namespace vorn_cli {

// Writes text to path as above. False with the reason in error.
bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& error);

// Whether WriteFileAtomically(path, ...) can succeed as far as can be told without writing it: a
// temporary file can be made beside it, and path is a file (or a link, which the rename replaces) or
// can be created (a name too long for the file system cannot). Leaves nothing behind. False with the
// reason in error.
bool CanWriteFileAtomically(const std::string& path, std::string& error);

}  // namespace vorn_cli

#endif
