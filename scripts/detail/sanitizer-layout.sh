# Sourced by scripts/test and scripts/check. The sanitizers map their shadow memory at fixed
# places, which the kernel leaves free only when it places other mappings with at most 28 random
# bits (vm.mmap_rnd_bits); above that, ThreadSanitizer stops at an "unexpected memory mapping" and
# AddressSanitizer of this toolchain can fail at start-up.
#
# sanitizer_layout <who>: lowers vm.mmap_rnd_bits to 28 when it is higher and that is allowed (as
# root, or through sudo without a password), and says so; where it is not, or the setting cannot
# be read, sets sanitizer_launcher to setarch -R, which runs a command and everything it starts
# without address randomisation and serves the sanitizers as well. Sanitized programs, and builds
# that run them (test discovery runs every test program), are started as
#   "${sanitizer_launcher[@]}" COMMAND...
sanitizer_launcher=()
sanitizer_layout() {
    local who=$1 bits
    if ! bits=$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null) &&
        ! bits=$(sudo -n cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null); then
        echo "$who: vm.mmap_rnd_bits cannot be read here; sanitized programs run without address randomisation"
        sanitizer_launcher=(setarch "$(uname -m)" -R)
        return 0
    fi
    if ((bits <= 28)); then
        return 0
    fi
    local sudo=()
    if [[ $(id -u) -ne 0 ]]; then
        sudo=(sudo -n)
    fi
    if "${sudo[@]}" sysctl -q -w vm.mmap_rnd_bits=28 >/dev/null 2>&1; then
        echo "$who: lowered vm.mmap_rnd_bits from $bits to 28 for the sanitizers (until the next boot)"
        return 0
    fi
    echo "$who: vm.mmap_rnd_bits is $bits and could not be lowered to the 28 that the sanitizers need;" \
        "sanitized programs run without address randomisation"
    sanitizer_launcher=(setarch "$(uname -m)" -R)
}
