# Read by cpack before it makes the zip and the .msi (CPACK_PROJECT_CONFIG_FILE).

# A zip holds the time of each entry as the local time of the machine that
# made it, and msi.cmake writes the .msi's summary times as local ones:
# they are made in UTC, so that the builder's time zone does not change
# their bytes.
set(ENV{TZ} "UTC0")
