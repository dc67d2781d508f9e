# Sourced by the scripts that run what the builds made: where the native and the Windows build put
# upgrade-kit, the program and the test driver, and what the program carries (payload_image and
# recordings_dir, from the Windows build's embedded-inputs.sh). Needs $top, the project's folder;
# VARNHOLD_BUILD_ROOT names the folder the builds lie under (build unless set).
native="${VARNHOLD_NATIVE_BUILD:-${VARNHOLD_BUILD_ROOT:-$top/build}/native}"
windows="${VARNHOLD_WINDOWS_BUILD:-${VARNHOLD_BUILD_ROOT:-$top/build}/windows}"
kit="$native/tools/upgrade-kit"
exe="$windows/VarnholdUpgrade.exe"
driver="$windows/tests/e2e/e2e_driver.exe"
. "$windows/embedded-inputs.sh"
