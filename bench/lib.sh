# What the benchmark scripts share: sourced by each after it sets
# bench_name (the name its messages start with).

die() {
    echo "${bench_name:-bench}: $*" >&2
    exit 2
}

# Ends a process of the script's own by its id: TERM, up to 3 s, then KILL.
stop() {
    local pid=$1
    [[ -n "$pid" ]] || return 0
    kill "$pid" 2>/dev/null
    for _ in $(seq 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}

# Processor time of a process in clock ticks (utime + stime).
ticks() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    awk '{ print $12 + $13 }' <<<"$stat"
}

# Processor time of a process in nanoseconds, all its threads together
# (the first field of each thread's schedstat).
ns() {
    local sum=0 t v
    [[ -d /proc/$1/task ]] || return 1
    for t in /proc/$1/task/*/schedstat; do
        read -r v _ <"$t" 2>/dev/null && sum=$((sum + v))
    done
    echo "$sum"
}

# The median of numbers on standard input, one a line (-1 for none).
median() { sort -g | awk '{ v[NR] = $1 } END { print NR ? v[int((NR + 1) / 2)] : -1 }'; }
