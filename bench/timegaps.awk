# The same analysis as timegaps, for decimal input, writing the same bytes:
# the benchmark's reference. Usage: awk -f timegaps.awk < pairs
BEGIN {
    prompt = "Enter time in hours and minutes (99 99 to stop): "
    printf "%s", prompt
    count = 0; total = 0; longest = -1; have_hours = 0; stopped = 0
}
{
    for (i = 1; i <= NF; i++) {
        if (!have_hours) { hours = $i + 0; have_hours = 1; continue }
        minutes = $i + 0; have_hours = 0
        if (hours == 99 && minutes == 99) { stopped = 1; exit }
        if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) {
            printf "** Time ignored - hours and/or minutes invalid.\n%s", prompt
            continue
        }
        t = hours * 60 + minutes
        if (count > 0 && t < last) {
            printf "** Time ignored - not >= previous time **\n%s", prompt
            continue
        }
        if (count > 0) {
            gap = t - last; total += gap
            if (gap > longest) longest = gap
        }
        last = t; count++
        printf "%s", prompt
    }
}
END {
    if (!stopped) printf "\n"
    if (count < 2) {
        print "Fewer than 2 times were entered - no gaps to analayze."
    } else {
        printf "%d times were entered.\n", count
        printf "The longest gap is %d minutes long.\n", longest
        printf "The average gap length is %g minutes.\n", total / (count - 1)
    }
    printf "\nHit any key to continue...\n"
}
