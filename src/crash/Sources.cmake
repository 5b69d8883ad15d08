target_sources(orlo_core_objects PRIVATE
)
