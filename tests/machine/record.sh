# Run in the machine before and after README's commands: what they must leave as they found it.
# The two records must be the same. Every mount, the kernel's own file systems among them (the
# cgroup hierarchy, say), with its propagation; but a service's credentials, which systemd 257
# mounts for each run of a service that imports them (a getty the console restarts) and takes
# away with it: the machine's own coming and going, not a mount anyone made.
echo "== mounts"
findmnt --raw --noheadings --output TARGET,FSTYPE,PROPAGATION | grep -v '^/run/credentials/' | sort
echo "== state"
systemctl is-system-running || true
echo "== units"
systemctl list-units --all --no-legend --plain | awk '{ print $1, $3, $4 }' | sort
echo "== enabled unit files"
systemctl list-unit-files --state=enabled --no-legend | awk '{ print $1 }' | sort
echo "== a service starts"
if systemd-run --quiet --wait --collect --service-type=exec /bin/true; then echo yes; else echo no; fi
