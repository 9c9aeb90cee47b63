# SPDX-License-Identifier: Apache-2.0
"""The installed module: installed_module_test.py PREFIX LIBDIR CONFIGURED_PREFIX READELF SIMULATOR_DIR.

Installed into PREFIX, the module lies in LIBDIR/SoapySDR/modules<ABI>, which is on SoapySDR's own
search path for the prefix the build was configured with (when that is SoapySDR's root or
/usr/local). Loaded from there (SOAPY_SDR_PLUGIN_PATH), its run path is $ORIGIN/../.., and the
plug-in is the one installed beside it, not the build's, and the card is the simulated one installed
in SIMULATOR_DIR, which the test names in LD_LIBRARY_PATH as any host without the vendor's driver does.
"""

import os
import subprocess
import sys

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

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
