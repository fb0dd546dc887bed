#pragma once
// A zstd build's solid groups (docs/format.md, docs/tool.md): the plan's
// runs of consecutive file records, each cut where it would pass 256 MiB of
// input and around a file that does not compress (probed by a sample at
// level 1, and then compressed alone at level 1: level 19 takes 3 MB/s on
// such bytes), and in front of each group's files the carriers that will
// hold its bytes, placed where they change nothing.

#include <cstdint>

#include "format/payload_format.h"
#include "tools/build_report.h"
#include "tools/planned_build.h"

// A group is closed before a file that would take it past this much input.
constexpr uint64_t ZstdGroupCap = uint64_t{256} << 20;
// Files this large are probed.
constexpr uint64_t ZstdProbeMinSize = uint64_t{256} << 10;
// What one carrier holds behind its text fields: its size is signed 32-bit.
constexpr int64_t CarrierMaxCarried = INT32_MAX - (TextBodyFixedSize + 1);

// Cuts the plan's files into groups and puts the carriers into the chain,
// the points of the tree's directories and links, the licences and the
// progress bars moved along. False with
// the error in `report` when the chain would hold more than 65535 records.
bool PlanGroups(BuildPlan& plan, BuildReport& report);
