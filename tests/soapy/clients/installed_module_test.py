# SPDX-License-Identifier: Apache-2.0
"""The installed module: installed_module_test.py PREFIX LIBDIR CONFIGURED_PREFIX READELF SIMULATOR_DIR.

Installed into PREFIX, the module lies in LIBDIR/SoapySDR/modules<ABI>, which is on SoapySDR's own
search path for the prefix the build was configured with (when that is SoapySDR's root or
/usr/local). Loaded from there (SOAPY_SDR_PLUGIN_PATH), its run path is $ORIGIN/../.., and the
plug-in is the one installed beside it, not the build's, and the card is the simulated one installed
in SIMULATOR_DIR, which the test names in LD_LIBRARY_PATH as any host without the vendor's driver does.
Without it, or with the module alone in a directory of its own, the host is told what to do, as
vorn-acquire tells its user: where the module looked, the simulated card's directory for
LD_LIBRARY_PATH, the device argument library=PATH.
"""

import os
import shutil
import subprocess
import sys
import tempfile

prefix, libdir, configured_prefix, readelf, simulator_dir = sys.argv[1:6]
import SoapySDR  # noqa: E402  (after the arguments: the module path comes from the environment)

failures = []
module_dir = os.path.join(prefix, libdir, "SoapySDR", "modules" + SoapySDR.getABIVersion())
module = os.path.join(module_dir, "libvornSupport.so")
if module not in SoapySDR.listModules():
    failures.append(f"{module} is not among the modules SoapySDR loads: {list(SoapySDR.listModules())}")

if configured_prefix in (SoapySDR.getRootPath(), "/usr/local"):
    destination = os.path.join(configured_prefix, libdir, "SoapySDR", "modules" + SoapySDR.getABIVersion())
    if destination not in SoapySDR.listSearchPaths():
        failures.append(f"{destination} is not on SoapySDR's search path {list(SoapySDR.listSearchPaths())}")

dynamic = subprocess.run([readelf, "-d", module], capture_output=True, text=True, check=True).stdout
if "[$ORIGIN/../..]" not in dynamic:
    failures.append(f"the module's run path is not $ORIGIN/../..:\n{dynamic}")

device = SoapySDR.Device("driver=vorn")
with open("/proc/self/maps") as maps:
    loaded = {line.split()[-1] for line in maps if len(line.split()) >= 6}
for name, directory in (("libVornCarder.so", libdir), ("libRMidDriver.so", simulator_dir)):
    expected = os.path.realpath(os.path.join(prefix, directory))
    paths = sorted(path for path in loaded if os.path.basename(path).startswith(name))
    if not paths or any(os.path.dirname(os.path.realpath(path)) != expected for path in paths):
        failures.append(f"{name} loaded from {paths}, not from {expected}")
del device



def hint_failures(what, plugin_path, wanted):
    """Makes the device in a host without the simulated card on LD_LIBRARY_PATH and with the module
    from plugin_path; the failures of a log that lacks any of the wanted texts."""
    env = dict(os.environ, SOAPY_SDR_PLUGIN_PATH=plugin_path)
    env.pop("LD_LIBRARY_PATH", None)
    done = subprocess.run([sys.executable, "-c", "import SoapySDR; SoapySDR.Device('driver=vorn')"],
                          capture_output=True, env=env, timeout=30)
    log = done.stdout.decode(errors="replace") + done.stderr.decode(errors="replace")
    print(f"{what}:\n{log}")
    return [f"{what}: no {text!r} in the host's log" for text in wanted if text not in log]


simulator = os.path.normpath(os.path.join(prefix, simulator_dir))
failures += hint_failures("no driver", module_dir,
                          ["needs the card's driver libRMidDriver.so", "LD_LIBRARY_PATH", f"({simulator})."])
with tempfile.TemporaryDirectory() as alone:
    alone_dir = os.path.join(alone, "lib", "SoapySDR", "modules" + SoapySDR.getABIVersion())
    os.makedirs(alone_dir)
    shutil.copy(module, alone_dir)
    failures += hint_failures("no plug-in", alone_dir,
                              ["cannot load the plug-in libVornCarder.so.1; tried:",
                               os.path.join(alone, "lib", "libVornCarder.so.1"), "library=PATH"])

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
