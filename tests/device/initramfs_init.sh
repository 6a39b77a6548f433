#!/bin/busybox sh
# The emulated handheld's first stage: load what the root disk needs, mount
# it (vda) and the check's own disk (vdb), and hand over to the check.
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
for m in $(cat /modules.list); do modprobe "$m" 2>/dev/null; done
n=0
while [ ! -b /dev/vda ] || [ ! -b /dev/vdb ]; do
  n=$((n + 1)); [ $n -gt 300 ] && { echo "=== no disks"; poweroff -f; }
  sleep 0.1
done
mkdir -p /newroot
mount -t ext4 /dev/vda /newroot || { echo "=== cannot mount the root disk"; poweroff -f; }
mkdir -p /newroot/check
mount -t ext4 /dev/vdb /newroot/check
mount -o move /dev /newroot/dev
umount /proc /sys
exec switch_root /newroot /check/init.sh
