librread session.tlm
sim_instantiate s session -m
brow_runmethod -method specify -qlfdid s.plant
rootinit s
root plant
root feed
brow_child_list current all VALUE ATOMS
qassgn2 s.plant.feed.P 1.2 {bar}
u_getval s.plant.feed.P
btransfer s.plant.feed.T.fixed
inst atomvalue
brow_assign FALSE
inst atomvalue
btransfer s.plant.feed
u_getval s.plant.feed.F
u_setprec 4
u_getval s.plant.feed.F
__probe expand
__probe add 0 s.plant.feed 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0
__probe get 0
__userdata_save current snap
bwritevalues $env(HOME)/values.tcl "qassgn3 \{" root x
qassgn2 s.plant.feed.F 1 {kmol/hour}
u_getval s.plant.feed.F
source $env(HOME)/values.tcl
u_getval s.plant.feed.F
qassgn2 {s.plot.curve[1].pnt[1].x} 1
qassgn2 {s.plot.curve[1].pnt[1].y} 2
qassgn2 {s.plot.curve[1].pnt[2].x} 2
qassgn2 {s.plot.curve[1].pnt[2].y} 4
qassgn2 {s.plot.curve[1].pnt[3].x} 3
qassgn2 {s.plot.curve[1].pnt[3].y} 8
qlfdid {s.plot}
b_prepplotfile search $env(HOME)/plot.dat gnu_plot
sim_destroy s
__probe get 0
__userdata_restore snap
list [catch {inst name} m] $m
list [catch {qlfdid s.plot} m] $m
