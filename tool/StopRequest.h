// Turns SIGINT and SIGTERM into a request that the acquisition loop polls.
#ifndef VORN_ACQUIRE_STOP_REQUEST_H
#define VORN_ACQUIRE_STOP_REQUEST_H

namespace vorn_acquire {

// Installs the handlers; a second signal of the same kind ends the program as usual.
void installStopRequestHandlers();
bool stopRequested();

}  // namespace vorn_acquire

#endif
