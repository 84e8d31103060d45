#!/usr/bin/env bash
# Writes the two generated sample files of the demo product into a folder:
#   Season.vane  a season of wind records, about 6 MB of text (compresses well)
#   Noise.dat    512 KiB of pseudo-random bytes (does not compress)
# Both come from a fixed-seed xorshift generator: every run writes the same
# bytes, so setups built from them are reproducible.
#
#   scripts/make-demo-payload.sh FOLDER
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 FOLDER" >&2; exit 2; }
folder=$1
mkdir -p "$folder"

perl -e '
  use strict;
  use warnings;
  my ($folder) = @ARGV;
  my $state = 0x2545F491;
  sub next_random {  # xorshift32
    $state ^= ($state << 13) & 0xFFFFFFFF;
    $state ^= $state >> 17;
    $state ^= ($state << 5) & 0xFFFFFFFF;
    return $state;
  }

  open(my $season, ">:raw", "$folder/Season.vane.tmp") or die "Season.vane: $!";
  print $season "CV1 season records\r\n";
  print $season "day;time;station;direction;speed;gust;temperature;ember\r\n";
  my @stations = qw(Harbour Ridge Lighthouse Orchard Quarry Saltmarsh Beacon Mill);
  my $written = 0;
  for (my $record = 0; $written < 6 * 1024 * 1024; ++$record) {
    my $day = 1 + int($record / 2880);
    my $minutes = ($record % 2880) / 2;
    my $station = $stations[next_random() % @stations];
    my $direction = next_random() % 360;
    my $speed = next_random() % 400;
    my $gust = $speed + next_random() % 150;
    my $temperature = int(next_random() % 500) - 150;
    my $sign = $temperature < 0 ? "-" : "";
    $temperature = abs($temperature);
    my $line = sprintf("%03d;%02d:%02d;%s;%03d;%d.%d;%d.%d;%s%d.%d;%s\r\n",
      $day, int($minutes / 60), $minutes % 60, $station, $direction,
      int($speed / 10), $speed % 10, int($gust / 10), $gust % 10,
      $sign, int($temperature / 10), $temperature % 10,
      (next_random() % 16 == 0) ? "glow" : "calm");
    print $season $line;
    $written += length $line;
  }
  close($season) or die "Season.vane: $!";

  open(my $noise, ">:raw", "$folder/Noise.dat.tmp") or die "Noise.dat: $!";
  for (my $i = 0; $i < 512 * 1024 / 4; ++$i) { print $noise pack("V", next_random()); }
  close($noise) or die "Noise.dat: $!";
' "$folder"

mv "$folder/Season.vane.tmp" "$folder/Season.vane"
mv "$folder/Noise.dat.tmp" "$folder/Noise.dat"
