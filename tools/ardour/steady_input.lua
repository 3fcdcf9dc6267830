ardour {
	["type"]    = "dsp",
	name        = "Tessmar Steady Input",
	category    = "Utility",
	license     = "MIT",
	author      = "TORV Audio",
	description = [[A constant 0.25 on every channel: a live input whose level shows every gain change the plug-in after it makes]]
}

function dsp_ioconfig ()
	return { [1] = { audio_in = -1, audio_out = -1 }, }
end

function dsp_run (ins, outs, n_samples)
	for c = 1, #outs do
		for s = 1, n_samples do
			outs[c]:array()[s] = 0.25
		end
	end
end
