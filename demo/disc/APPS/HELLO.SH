#!/bin/sh
# A script item of the demo disc: runs natively because it has its execute bit.
echo "Hello from the demo disc's script (boot method ${GANTROVA_BOOT_METHOD:-unknown}), arguments: $0 $*"
