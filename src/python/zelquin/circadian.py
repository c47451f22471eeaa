"""The analyses a circadian modeller runs the model for: phase markers, the free-running
period, entrainment to a light schedule, phase response curves (PRCs) and the infinitesimal
phase response.

Markers are events located by the integrators while a job runs, at full precision: a peak
of an output code is where its time derivative falls through 0 (formed from the model's
Jacobian where the code is not a state), a trough where it rises through 0, a rise or a fall
where the code crosses a level. A light switch that changes the sign is an event at the
switch.

Circadian time (CT), in this package: CT 0 is a marker (by default the peak of state 1),
and one free-running period is 24 circadian hours. Other conventions (CT 12 at activity
onset, ...) are this one shifted.

The analyses live in zelquin._markers (markers, period), zelquin._entrainment (entrainment,
entrainment_range) and zelquin._phase_response (prc, iprc); this module gathers them.
"""

from zelquin._entrainment import Entrainment, EntrainmentRange, entrainment, entrainment_range
from zelquin._markers import KINDS, Period, markers, period
from zelquin._phase_response import IPRC, PRC, iprc, prc

__all__ = ["KINDS", "Period", "markers", "period", "Entrainment", "EntrainmentRange", "entrainment",
           "entrainment_range", "IPRC", "PRC", "iprc", "prc"]
