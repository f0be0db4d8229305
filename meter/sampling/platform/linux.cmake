# Sampling on Linux: the kernel's counters (/proc/net/dev, with /sys/class/net telling which
# interfaces count), and child processes as on every Unix system.
target_sources(vantrel_sampling PRIVATE
    platform/linux/counted_interfaces.cpp platform/linux/counted_interfaces.h
    platform/linux/desktop_source_linux.cpp
    platform/linux/interface_table.cpp platform/linux/interface_table.h
    platform/linux/proc_net_dev_file.cpp platform/linux/proc_net_dev_file.h
    platform/linux/proc_net_dev_parser.cpp platform/linux/proc_net_dev_parser.h
    platform/linux/proc_net_dev_source.cpp platform/linux/proc_net_dev_source.h
    platform/linux/sys_class_net.cpp platform/linux/sys_class_net.h
    platform/unix/child_output_unix.cpp
    platform/unix/child_process_tree_unix.cpp)
# Its own: a test or benchmark of the Linux source adds it itself.
target_include_directories(vantrel_sampling PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/platform/linux)
