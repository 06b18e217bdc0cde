# Sourced by the side-by-side scripts: the files of a NUT server of their own in WORK, where
# Debian's dummy-ups plays a three-phase UPS to upsd on 127.0.0.1:PORT, and nut-monitor's
# favourite pointing at it (its HOME is WORK/home).
#   write_nut_sandbox WORK PORT
# Afterwards NUT_CONFPATH and NUT_STATEPATH point into WORK, and as_root holds the flag the
# NUT programs need to keep running as root.
write_nut_sandbox() {
  local work=$1 port=$2
  mkdir -p "$work/state" "$work/home/.nut-monitor"
  chmod 777 "$work/state"
  chmod 700 "$work/home/.nut-monitor"
  cat >"$work/ups.dev" <<DEV
ups.status: OL
input.phases: 3
output.phases: 3
input.L1-N.voltage: 221
input.L2-N.voltage: 222
input.L3-N.voltage: 223
input.frequency: 50
output.L1-N.voltage: 220
output.L2-N.voltage: 219
output.L3-N.voltage: 218
output.L1.power.percent: 30
output.L2.power.percent: 31
output.L3.power.percent: 32
output.frequency: 50
battery.voltage: 400
battery.charge: 99
battery.capacity: 65
ups.power.nominal: 30000
DEV
  printf '[ups]\n  driver = dummy-ups\n  port = %s/ups.dev\n  mode = dummy-once\n' "$work" >"$work/ups.conf"
  printf 'LISTEN 127.0.0.1 %s\n' "$port" >"$work/upsd.conf"
  printf '[watch]\n  password = watchpw\n' >"$work/upsd.users"
  printf 'MODE=standalone\n' >"$work/nut.conf"
  chmod 600 "$work"/*.conf "$work/upsd.users"
  printf '[bench]\nhost = 127.0.0.1\nport = %s\nups = ups\n' "$port" >"$work/home/.nut-monitor/favorites.ini"
  as_root=()
  if [[ $(id -u) == 0 ]]; then as_root=(-u root); fi
  export NUT_CONFPATH=$work NUT_STATEPATH=$work/state
}
