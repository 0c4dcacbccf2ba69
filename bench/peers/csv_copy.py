"""Python's csv module as a peer of vermola-data: reads a CSV file and writes its rows again.

    python3 csv_copy.py IN OUT
"""
import csv
import sys

with open(sys.argv[1], newline="", encoding="utf-8") as source, open(
    sys.argv[2], "w", newline="", encoding="utf-8"
) as target:
    csv.writer(target).writerows(csv.reader(source))
