# Sampling on another system: no desktop counter source of its own (a stand-in that reads
# nothing), and child processes as on a Unix system.
target_sources(vantrel_sampling PRIVATE
    platform/none/desktop_source_none.cpp
    platform/unix/child_output_unix.cpp
    platform/unix/child_process_tree_unix.cpp)
