# Read by cpack before it makes a package (CPACK_PROJECT_CONFIG_FILE).

# A zip holds the time of each entry as the local time of the machine that
# made it: packages are made in UTC, so that the builder's time zone does not
# change their bytes.
set(ENV{TZ} "UTC0")
