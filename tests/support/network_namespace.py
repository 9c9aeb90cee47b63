# SPDX-License-Identifier: Apache-2.0
"""How a test script that starts network services runs itself again inside a network namespace of its
own (`unshare -n`), so that nothing it or its programs send leaves the machine. Inside, the script
brings loopback up (bring_loopback_up) and nothing else exists.

The script is run in a process group of its own that is killed when the test's process ends, and its
whole group is killed once it has ended or overrun its time, so that no program it started outlives the
test, whether it passed, failed or broke.
"""

import ctypes
import os
import signal
import subprocess
import sys

SKIPPED = 77  # the exit status ctest is told means skipped
PR_SET_PDEATHSIG = 1


def own_group_ended_with_parent():
    """preexec_fn of a child (the script run inside, or a program it starts): a group of its own, and
    killed when the test's process ends."""
    os.setsid()
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def run_in_namespace(script_arguments, require, timeout_s):
    """Runs `python3 script_arguments...` in a new network namespace, for timeout_s seconds at most.
    Returns its exit status, or 1 when it overran; where namespaces are not permitted, 1 with require
    (CI), else SKIPPED."""
    probe = subprocess.run(["unshare", "-n", "true"], capture_output=True, text=True)
    if probe.returncode != 0:
        print(f"cannot make a network namespace (unshare -n): {probe.stderr.strip()}")
        if require:
            print("the test needs one: run as root or allow unprivileged user namespaces")
            return 1
        return SKIPPED
    inside = subprocess.Popen(["unshare", "-n", sys.executable, *script_arguments],
                              preexec_fn=own_group_ended_with_parent)
    try:
        return inside.wait(timeout=timeout_s)
    except subprocess.TimeoutExpired:
        print(f"the test did not end within {timeout_s} s")
        return 1
    finally:
        try:
            os.killpg(inside.pid, signal.SIGKILL)  # whatever the script started and left running
        except ProcessLookupError:
            pass
        inside.wait()


def bring_loopback_up():
    """Inside the namespace: loopback up, the only interface there is."""
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
