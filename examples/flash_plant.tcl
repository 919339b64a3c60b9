librread flash_plant.tlm
sim_instantiate s flash_plant -m
brow_runmethod -method specify -qlfdid s
slv_import_qlfdid s
slv_select_solver 0
slv_presolve
slv_solve
btransfer s.drum.vapour
brow_child_list current all VALUE ATOMS
sim_destroy s
