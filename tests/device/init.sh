#!/bin/sh
# The emulated handheld's boot once its Debian root is mounted: the kernel's
# devices (virtio-gpu as /dev/fb0, uinput, the loopback sound card), the
# loopback network with the service's host names on it, the fake service
# over TLS, then the scenario (conductor.py), and power off.
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root
busybox mount -t proc proc /proc
busybox mount -t sysfs sys /sys
busybox mount -t tmpfs tmp /tmp
busybox mount -t tmpfs run /run
mkdir -p /dev/pts /dev/shm
busybox mount -t devpts devpts /dev/pts
echo 1 > /proc/sys/kernel/printk
for m in virtio_gpu evdev uinput snd_aloop; do modprobe "$m"; done
busybox ip link set lo up
cp /check/hosts /etc/hosts
grep -qs "^hosts:" /etc/nsswitch.conf || echo "hosts: files dns" >> /etc/nsswitch.conf
[ -f /check/trimui_device.txt ] && cp /check/trimui_device.txt /etc/trimui_device.txt
n=0
while [ ! -e /dev/fb0 ] || [ ! -e /dev/snd/pcmC0D0p ]; do
  n=$((n + 1)); [ $n -gt 200 ] && break
  sleep 0.1
done
# The app folder, as unpacked from the package onto the card.
mkdir -p /mnt/SDCARD/Apps
cp -a /check/app /mnt/SDCARD/Apps/mirabel
cd /check/service
python3 /check/http_server.py /tmp/service.port /tmp/service.log routes.json --listen 127.0.0.1:443 \
  --tls cert.pem key.pem &
n=0
while [ ! -e /tmp/service.port ]; do
  n=$((n + 1)); [ $n -gt 600 ] && { echo "STEP service FAIL the fake service did not start"; break; }
  sleep 0.1
done
# The program verifies every certificate: the service's is its own
# authority, given as the check's CA bundle (the handheld's launcher sets
# neither variable); media.test is the check's media host, named beside the
# service's own hosts.
export CURL_CA_BUNDLE=/check/service/cert.pem MIRABEL_SERVICE_HOSTS=media.test
echo "=== START $(uname -m) $(cat /check/revision)"
echo "=== fb0 modes: $(tr '\n' ' ' < /sys/class/graphics/fb0/modes 2>/dev/null) virtual_size: $(cat /sys/class/graphics/fb0/virtual_size 2>/dev/null)"
python3 /check/conductor.py /mnt/SDCARD/Apps/mirabel "$(cat /check/revision)"
echo "=== END"
sync
busybox poweroff -f
